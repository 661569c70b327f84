// A Bluetooth LE chronograph that drops the link now and then, and the link
// that connects again by itself: automatic saving goes on across every
// reconnect, so no shot taken while it was on is missing from the files.
#include <utility>
#include <vector>

#include <QDir>

#include "ble/BleFixture.h"

using namespace ble_test;

namespace {

// Generous: a loaded machine may take seconds where an idle one takes
// milliseconds. No test waits this long when it passes.
constexpr int DeadlineSeconds = 30;

}  // namespace

class BleReconnectSave : public BleFixture {
protected:
    // The device drops the link; two seconds later the link searches for
    // it, connects and subscribes again.
    void DropAndReconnect() {
        Sim().DropLink(0, true, false);
        ASSERT_TRUE(WaitFor([&] { return Status() == "Reconnecting..."; }));
        ASSERT_TRUE(WaitForPause());
        FClock->Advance(2000);
        ASSERT_TRUE(WaitFor([&] { return State() == TBleState::Searching; }));
        FinishDiscovery();
        ASSERT_TRUE(WaitFor([&] { return State() == TBleState::Subscribing; }));
        ASSERT_TRUE(WaitForPause());
        FClock->Advance(300);
        ASSERT_TRUE(WaitFor([&] { return P::FKeepAlive(Form())->Enabled(); }));
    }

    bool WaitForShots(int count) {
        return WaitFor([&] { return Form().Memo1->Lines()->Count() >= count; }, DeadlineSeconds);
    }
};

TEST_F(BleReconnectSave, ADeviceDroppingEveryThreeShotsLosesNoneToTheReconnects) {
    struct Case {
        const char* Name;
        QByteArray FileName;
        // The folder's files after the close, in name order, with their
        // shots; the first is complete before the close.
        std::vector<std::pair<QString, std::string>> Files;
    };
    const std::string all = "801 802 803 804 805 806 807 808 809 810 811 812";
    const Case cases[] = {
        {"Numbered",
         "Chrono_$",
         {{"Chrono_001.txt", "801 802 803 804 805"},
          {"Chrono_002.txt", "806 807 808 809 810"},
          {"Chrono_003.txt", "811 812"}}},
        {"Fixed", "Chrono", {{"Chrono.txt", all}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = FDir.filePath(QStringLiteral("AUTOSAVE_") + c.Name);
        WriteTextFile(IniFilePath(),
                      "[Settings]\nTXT=1\n[AUTOSAVE]\nAUT=5\nFolder=" + folder.toUtf8() +
                          "\nFileName=" + c.FileName + "\nINDEX=001\n");
        FSetup.Devices = {Chronograph()};
        StartFormOffline();
        ConnectToLinked();
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(round);
            QByteArray shots;
            for (int i = 1; i <= 3; ++i) shots += QByteArray::number(800 + round * 3 + i) + "\r\n";
            Sim().Notify(0, Ffe1, shots);
            ASSERT_TRUE(WaitForShots(3 * (round + 1)));
            if (round < 3) {
                ASSERT_NO_FATAL_FAILURE(DropAndReconnect());
            }
        }
        EXPECT_EQ(Sim().Connects(0), 4);
        // The tenth shot, after three reconnects, filled a file.
        const QString first = folder + QLatin1Char('/') + c.Files.front().first;
        const std::string firstFull =
            c.Files.size() > 1 ? c.Files.front().second : "801 802 803 804 805 806 807 808 809 810";
        EXPECT_TRUE(WaitFor([&] { return ShotsInFile(first) == firstFull; }, DeadlineSeconds))
            << ShotsInFile(first);

        CloseForm();
        const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
        QStringList saved;
        for (const QString& name : names)
            saved.append(QString::fromStdString(ShotsInFile(folder + QLatin1Char('/') + name)));
        // Every shot in a file, once.
        EXPECT_EQ(saved.join(' ').toStdString(), all);
        ASSERT_EQ(names.size(), qsizetype(c.Files.size())) << names.join(' ').toStdString();
        for (const auto& [name, shots] : c.Files) {
            EXPECT_TRUE(names.contains(name)) << name.toStdString();
            EXPECT_EQ(ShotsInFile(folder + QLatin1Char('/') + name), shots) << name.toStdString();
        }
        FSim.reset();
    }
}
