// Automatic saving across reconnects while an editor saves the settings file
// and the save folder is slow, through a real form and a real serial link on
// a pseudo-terminal: every shot the window lists ends in the files, in the
// folder and under the name the settings give.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "links/PseudoTerminal.h"
#include "links/core/SerialLink.h"
#include "support/FormFixture.h"

namespace {

using P = TForm1Probe;

// Generous: a loaded machine may take seconds where an idle one takes
// milliseconds. No test waits this long when it passes.
constexpr int DeadlineSeconds = 30;

// A stick that takes its time over every file: each write of a shot file
// waits a little before it starts.
TAutoSaveDisk SlowDisk() {
    TAutoSaveDisk disk = AutoSaveDisk();
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
    disk.WriteNew = [pause, real = disk.WriteNew](const QString& path, const QByteArray& bytes) {
        pause();
        return real(path, bytes);
    };
    disk.WriteReplacing = [pause, real = disk.WriteReplacing](const QString& path,
                                                              const QByteArray& bytes) {
        pause();
        real(path, bytes);
    };
    return disk;
}

class ReconnectSave : public FormFixture {
protected:
    // Picks the port in the list and presses OPEN, as the shooter does.
    void Open(const QString& path) {
        if (Form().ComboBox1->Items()->IndexOf(path) < 0) Form().ComboBox1->Items()->Add(path);
        ASSERT_TRUE(Form().SelectComPort(path)) << path.toStdString();
        Form().Button1->Click();
        ASSERT_TRUE(P::FSerialLink(Form()).IsOpen());
    }

    // Shots from the chronograph, listed by the window.
    void Shoot(TPseudoTerminal& device, int count) {
        QByteArray bytes;
        QString last;
        for (int i = 0; i < count; ++i) {
            last = QString::number(FNextShot++);
            FSent.append(last);
            bytes += last.toUtf8() + "\r\n";
        }
        ASSERT_TRUE(device.Write(bytes));
        ASSERT_TRUE(WaitFor(
            [&] {
                const QStringList lines = MemoLines();
                return !lines.isEmpty() && lines.back() == last;
            },
            DeadlineSeconds))
            << "the window never listed " << last.toStdString();
    }

    // The settings file as an editor leaves it half-way through its save, a
    // second ago: longer than a write takes, as a save stalled on a busy
    // machine leaves it. Replaced by a rename, or written in place. (Never
    // an hour old, not even for a moment: the automatic save's writer reads
    // the file meanwhile.)
    void LeaveCut(const QByteArray& left, bool rename) {
        const QString path = rename ? FDir.filePath(QStringLiteral("edited.ini")) : IniFilePath();
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(left), left.size());
        }
        SetModifiedTime(path, -1);
        if (rename) {
            ASSERT_EQ(::rename(QFile::encodeName(path).constData(),
                               QFile::encodeName(IniFilePath()).constData()),
                      0);
        }
    }

    // Every file under the temporary folder but the settings file, by its
    // path from there.
    QStringList FilesWritten() {
        QStringList files;
        QDir root(FDir.path());
        const QStringList found =
            root.entryList(QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot);
        for (const QString& name : found) {
            if (QFileInfo(root.filePath(name)).isDir()) {
                for (const QString& file : QDir(root.filePath(name)).entryList(QDir::Files))
                    files.append(name + u'/' + file);
            } else if (!name.endsWith(QStringLiteral(".ini"))) {
                files.append(name);
            }
        }
        return files;
    }

    // The session: naming the [AUTOSAVE] naming keys. Each row is a file the
    // editor leaves cut for a moment, followed by a reconnect (CLOSE and
    // OPEN clicked, or the cable pulled and put back), shots, and the
    // editor's save finished. A file without AUT must not stop the saving of
    // the shots that come meanwhile, one without Folder or FileName must not
    // send them elsewhere, and neither may be written over with defaults.
    void Session(const QByteArray& naming) {
        const QString shots = FDir.filePath(QStringLiteral("Shots"));
        ASSERT_TRUE(QDir().mkpath(shots));
        auto device = std::make_unique<TPseudoTerminal>();
        ASSERT_TRUE(device->IsValid()) << "no pseudo-terminal";
        const QByteArray head = "[Settings]\nCNV=0\nTXT=1\nOpenCom=0\nComPort=";
        const QByteArray section =
            "\n[AUTOSAVE]\nAUT=5\nFolder=" + QFile::encodeName(shots) + "\n" + naming;
        WriteTextFile(IniFilePath(), head + device->SlavePath().toUtf8() + section);
        StartFormOffline();
        P::AutoSaver(Form()).UseDisk(SlowDisk());
        Open(device->SlavePath());
        Shoot(*device, 7);

        struct Row {
            const char* Name;
            QByteArray (*Left)(const QByteArray& whole);
            bool Rename;
            bool PulledCable;
        };
        const Row rows[] = {
            {"emptied", [](const QByteArray&) { return QByteArray(); }, false, false},
            {"cut before AUT, replaced by a rename",
             [](const QByteArray& whole) { return whole.left(whole.indexOf("AUT=")); }, true, true},
            {"cut before Folder",
             [](const QByteArray& whole) { return whole.left(whole.indexOf("Folder=")); }, false,
             false},
            {"cut inside the name",
             [](const QByteArray& whole) { return whole.left(whole.indexOf("FileName=") + 11); },
             false, true},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.Name);
            const QByteArray whole = ReadFileBytes(IniFilePath());
            const QByteArray left = row.Left(whole);
            LeaveCut(left, row.Rename);

            if (row.PulledCable) {
                device->CloseMaster();
                ASSERT_TRUE(
                    WaitFor([&] { return !P::FSerialLink(Form()).IsOpen(); }, DeadlineSeconds));
                device = std::make_unique<TPseudoTerminal>();
                ASSERT_TRUE(device->IsValid());
                Open(device->SlavePath());
            } else {
                Form().Button1->Click();  // CLOSE
                ASSERT_FALSE(P::FSerialLink(Form()).IsOpen());
                Open(device->SlavePath());
            }
            SetModifiedTime(IniFilePath(), -1);
            Shoot(*device, 6);
            ASSERT_TRUE(WaitFor([&] { return P::AutoSaver(Form()).Settled(); }, DeadlineSeconds));
            EXPECT_EQ(ReadFileBytes(IniFilePath()).toStdString(), left.toStdString())
                << "nothing is written into a file the editor is saving";

            // The editor's save ends: the file whole again, at rest.
            WriteTextFile(IniFilePath(), whole);
            Shoot(*device, 4);
        }
        Shoot(*device, 5);
        // The close writes the unfinished batch.
        CloseForm();
    }

    QStringList FSent;
    int FNextShot = 700;
};

}  // namespace

// AUT=5 into one fixed file: after the close it holds every shot, in order,
// and nothing is written anywhere else.
TEST_F(ReconnectSave, AFixedFileHoldsEveryShotWhateverTheEditorLeftForAMoment) {
    Session("FileName=Fixed\nINDEX=\n");
    if (HasFatalFailure()) return;
    EXPECT_EQ(FilesWritten().join(u' ').toStdString(), "Shots/Fixed.txt");
    EXPECT_EQ(ShotsInFile(FDir.filePath(QStringLiteral("Shots/Fixed.txt"))),
              FSent.join(u' ').toStdString());
    const QByteArray now = ReadFileBytes(IniFilePath());
    EXPECT_TRUE(now.contains("\nFileName=Fixed\n")) << now.toStdString();
    EXPECT_TRUE(now.contains("\nAUT=5\n")) << now.toStdString();
}

// AUT=5 into numbered files: after the close every shot is in exactly one
// of them, in the folder the settings name.
TEST_F(ReconnectSave, NumberedFilesHoldEveryShotOnceWhateverTheEditorLeftForAMoment) {
    Session("FileName=Chrono_$\nINDEX=001\n");
    if (HasFatalFailure()) return;
    QStringList saved;
    const QStringList files = FilesWritten();
    for (const QString& file : files) {
        EXPECT_TRUE(file.startsWith(QStringLiteral("Shots/Chrono_"))) << file.toStdString();
        saved += QString::fromStdString(ShotsInFile(FDir.filePath(file)))
                     .split(u' ', Qt::SkipEmptyParts);
    }
    // Files of five, and the close's shorter one.
    EXPECT_EQ(files.size(), (FSent.size() + 4) / 5) << files.join(u' ').toStdString();
    EXPECT_EQ(saved.join(u' ').toStdString(), FSent.join(u' ').toStdString());
    const QByteArray now = ReadFileBytes(IniFilePath());
    EXPECT_TRUE(now.contains("\nFileName=Chrono_$\n")) << now.toStdString();
}
