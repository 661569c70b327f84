/*
 * Turns a shot file into the text lines LOAD rebuilds its list from, and words the outcome for the
 * user. ReadShotsFile reads the whole file through ReadWholeFile, capped at MaxShotsFileBytes, and
 * copies its problem, failed call and errno into the result. Only when there is no problem does it
 * split the bytes with ShotsFileLines and pick lines by the TXT or CSV rule of ShotsFileValues.
 * ShotsFileProblemText turns the same three fields into a message naming the path, and
 * LoadStatusText words the counts once the list was rebuilt.
 */
#include "storage/core/ShotsFileReader.h"

#include "platform/core/Exception.h"
#include "platform/core/Trim.h"

std::vector<QString> ShotsFileLines(const QByteArray& bytes) {
    return Utf8TextLines(bytes);
}

std::vector<QString> ShotsFileValues(const std::vector<QString>& lines, bool txt) {
    std::vector<QString> values;
    values.reserve(lines.size());
    // CSV starts at index 3, so a CSV file of three lines or fewer gives no values; TXT starts at
    // index 0.
    for (std::size_t i = txt ? 0 : 3; i < lines.size(); ++i) {
        QString text;
        if (txt) {
            text = TrimText(lines[i]);
            if (text.isEmpty()) continue;
        } else if (!CsvSecondCell(lines[i], text)) {
            continue;
        }
        values.push_back(std::move(text));
    }
    return values;
}

TShotsFileRead ReadShotsFile(const QString& path, bool txt) {
    const TFileRead file = ReadWholeFile(path, MaxShotsFileBytes);
    TShotsFileRead read;
    read.Problem = file.Problem;
    read.Call = file.Call;
    read.Error = file.Error;
    // On any problem Values stays empty, so a result never carries an error together with partial
    // lines.
    if (file.Problem == TShotsFileProblem::None)
        read.Values = ShotsFileValues(ShotsFileLines(file.Bytes), txt);
    return read;
}

QString ShotsFileProblemText(const TShotsFileRead& read, const QString& path) {
    switch (read.Problem) {
        case TShotsFileProblem::None:
            return QString();
        case TShotsFileProblem::CannotOpen:
        case TShotsFileProblem::CannotRead:
            return ESysError(read.Call, read.Error, path).Message();
        case TShotsFileProblem::NotAFile:
            return path + QStringLiteral(" is not a file");
        case TShotsFileProblem::TooLarge:
            // Integer division: 32 * 1024 * 1024 / (1024 * 1024) gives 32.
            return path + QStringLiteral(" is larger than ") +
                   QString::number(MaxShotsFileBytes / (1024 * 1024)) +
                   QStringLiteral(" MB, too large for a shot file");
    }
    return QString();
}

QString LoadStatusText(bool filtered, std::size_t added, std::size_t total, std::size_t values,
                       std::size_t listed) {
    QString text = (filtered ? QStringLiteral("LOAD/FILTER: ") : QStringLiteral("LOAD: ")) +
                   QString::number(added) + QStringLiteral(" added, ");
    if (listed == total)
        return text + QStringLiteral("total ") + QString::number(total) + QStringLiteral(" points");
    text += QString::number(listed) + QStringLiteral(" listed");
    // The check keeps the unsigned subtraction from wrapping: values 12000 and listed 10000 add ",
    // oldest 2000 cut", while values equal to listed add nothing.
    if (values > listed)
        text +=
            QStringLiteral(", oldest ") + QString::number(values - listed) + QStringLiteral(" cut");
    return text;
}
