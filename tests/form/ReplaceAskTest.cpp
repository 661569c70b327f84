// SAVE and IM through the real file dialog onto a name that exists: the
// dialog asks, the file stays as it was until the answer is yes, and "No"
// (also Enter, the question's default) keeps it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "support/FormFixture.h"

namespace {

// A file dialog open now with its proposed name accepted (as Enter does);
// then, in the question it asks, answer is pressed (NoButton: Enter is
// pressed, which answers with the default) once the file was seen as it
// stood while the question was open.
struct TAcceptProposed {
    TAcceptProposed(QMessageBox::StandardButton answer, QString path, QByteArray before)
        : Answer(answer), Path(std::move(path)), Before(std::move(before)) {}

    QMessageBox::StandardButton Answer;
    QString Path;
    QByteArray Before;
    bool Asked = false;
    bool UnchangedWhileAsked = false;
    QString Question;
    bool DefaultIsNo = false;
    bool Done = false;

    void Arm() {
        QTimer::singleShot(0, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            QTimer::singleShot(0, [this, dialog] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box) {
                    Asked = true;
                    Question = box->text();
                    UnchangedWhileAsked = ReadFileBytes(Path) == Before;
                    DefaultIsNo = box->button(QMessageBox::No) &&
                                  box->defaultButton() == box->button(QMessageBox::No);
                    if (Answer == QMessageBox::NoButton) {
                        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier,
                                        QStringLiteral("\r"));
                        QApplication::sendEvent(box, &enter);
                    } else {
                        box->button(Answer)->click();
                    }
                }
                // "No" leaves the file dialog open, as a person would see it.
                QTimer::singleShot(0, [this] {
                    if (auto* open = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                        open->reject();
                    Done = true;
                });
            });
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }
};

}  // namespace

class ReplaceAsk : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        WriteTextFile(IniFilePath(), "[Settings]\nTXT=1\n");
        StartFormOffline();
        Feed({"812.3", "815"});
        // The real dialogs, as the program shows them; the recorder comes
        // back whatever the test does.
        SetDialogs(nullptr);
    }
    void TearDown() override {
        SetDialogs(&FDialogs);
        FormFixture::TearDown();
    }

    // Writes a file that another program left at path.
    QByteArray Plant(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        WriteTextFile(path, bytes);
        return bytes;
    }
};

TEST_F(ReplaceAsk, SaveAndImOntoAnExistingNameAskAndKeepTheFileUnlessTheAnswerIsYes) {
    struct Case {
        const char* name;
        std::function<void(TForm1&)> press;
        QString path;
        QMessageBox::StandardButton answer;
        bool replaced;
    };
    const QString txt = FDir.filePath(QStringLiteral("MYSHOTS/Chrono_001.txt"));
    const QString jpg = FDir.filePath(QStringLiteral("IMG/Stat_001.jpg"));
    // "Yes" comes last for each: the file written moves INDEX on.
    const std::vector<Case> cases{
        {"SAVE, no", [](TForm1& f) { f.ButtonSave->Click(); }, txt, QMessageBox::No, false},
        {"SAVE, Enter", [](TForm1& f) { f.ButtonSave->Click(); }, txt, QMessageBox::NoButton,
         false},
        {"SAVE, yes", [](TForm1& f) { f.ButtonSave->Click(); }, txt, QMessageBox::Yes, true},
        {"IM, no", [](TForm1& f) { f.SpeedButton8->Click(); }, jpg, QMessageBox::No, false},
        {"IM, Enter", [](TForm1& f) { f.SpeedButton8->Click(); }, jpg, QMessageBox::NoButton,
         false},
        {"IM, yes", [](TForm1& f) { f.SpeedButton8->Click(); }, jpg, QMessageBox::Yes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = Plant(c.path, "written by the other program\n");
        TAcceptProposed dialog(c.answer, c.path, before);
        dialog.Arm();

        c.press(Form());
        ASSERT_TRUE(WaitFor([&] { return dialog.Done; }));

        EXPECT_TRUE(dialog.Asked);
        EXPECT_TRUE(dialog.DefaultIsNo);
        EXPECT_TRUE(dialog.UnchangedWhileAsked);
        EXPECT_TRUE(dialog.Question.contains(QFileInfo(c.path).fileName()))
            << dialog.Question.toStdString();
        const QByteArray after = ReadFileBytes(c.path);
        if (c.replaced)
            EXPECT_NE(after, before);
        else
            EXPECT_EQ(after, before);
        QFile::remove(c.path);
    }
}

TEST_F(ReplaceAsk, ANewNameIsWrittenWithoutAQuestion) {
    const QString txt = FDir.filePath(QStringLiteral("MYSHOTS/Chrono_001.txt"));
    QDir().mkpath(QFileInfo(txt).path());
    TAcceptProposed dialog(QMessageBox::No, txt, {});
    dialog.Arm();

    Form().ButtonSave->Click();
    ASSERT_TRUE(WaitFor([&] { return dialog.Done; }));

    EXPECT_FALSE(dialog.Asked);
    EXPECT_TRUE(ReadFileBytes(txt).contains("812.3"));
}
