// The save format, and the start-up sweep of the save folders.
#include "form/Form1.h"

#include <QDir>
#include <QFileInfo>

#include "platform/core/Files.h"
#include "platform/core/StandardError.h"
#include "platform/ui/Threads.h"
#include "storage/core/OutputNaming.h"
#include "storage/ProgramSettings.h"

void TForm1::LoadTxtFormat() {
    // The start's one write (CompleteSettingsFile) has made the file.
    FTxtFormat = ReadTxtFormat();
}

void TForm1::StartLeftoverSweep(const QString& autoSaveFolder) {
    const auto say = [this](const QStringList& findings) {
        for (const QString& finding : findings) {
            ShowBackgroundStatus(finding);
            PrintStandardError(finding);
        }
    };
    QStringList folders = LeftoverFolders();
    // Beside the settings file at once: start-up has read and written the
    // file there already, so that folder answers, and nothing the window
    // saves later meets the sweep.
    const QString settingsFolder = folders.takeFirst();
    say(SweepFindings(SweepTemporaryFiles(settingsFolder)));
    // The automatic-save folder is made at start, on the sweep's thread: a
    // stick that stalls holds that thread only. It comes first, as live
    // shots wait for it: a stalled stick of SAVE or IM must not hold them.
    const QString create = autoSaveFolder.isEmpty() ? QString() : QDir::cleanPath(autoSaveFolder);
    if (!create.isEmpty() && create != settingsFolder) {
        folders.removeAll(create);
        folders.prepend(create);
    }
    FLeftoverSweep = std::make_unique<TLeftoverSweep>(
        folders, [](std::function<void()> step) { TThread::Queue(nullptr, std::move(step)); }, say,
        [create, sweep = TLeftoverSweep::RealSweep()](const QString& folder) {
            if (folder == create) EnsureFolder(folder);
            return sweep(folder);
        });
    // Automatic saving writes into its folder only once the sweep has
    // been through it.
    TAutoSaveDisk disk = AutoSaveDisk();
    disk.PrepareTarget = [prepare = std::move(disk.PrepareTarget),
                          swept = FLeftoverSweep->Waiter()] {
        TOutputTarget target = prepare();
        swept(target.Folder);
        return target;
    };
    FAutoSaver.UseDisk(std::move(disk));
}

void TForm1::WaitForLeftoverSweep(const QString& path) const {
    if (FLeftoverSweep) FLeftoverSweep->WaitFor(QFileInfo(path).absolutePath());
}
