#include "FileDialogs.h"

#include "DialogStateShield.h"

#include "PicturePreview.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>

namespace {

// "*.bmp" and ".bmp" both mean the suffix "bmp".
QString SuffixOf(const QString& defaultExt)
{
    QString suffix = defaultExt.trimmed();
    while (suffix.startsWith(u'*') || suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    return suffix;
}

QString AnyCase(const QString& pattern)
{
    QString result;
    for (QChar c : pattern) {
        if (c.toUpper() != c.toLower())
            result += u'[' + c.toUpper() + c.toLower() + u']';
        else
            result += c;
    }
    return result;
}

// "Name|pattern;pattern|..." as Qt name filters. The dialog shows each name as it is written
// (the patterns stay hidden), and the patterns match in any case, as they would on a file
// system that ignores case: "*.BMP" still finds the "*.bmp" files the save dialog writes.
QStringList NameFilters(const QString& filter)
{
    QStringList filters;
    if (filter.isEmpty())
        return filters;
    const QStringList parts = filter.split(u'|');
    for (int i = 0; i < parts.size(); i += 2) {
        QStringList patterns;
        if (i + 1 < parts.size())
            for (const QString& pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts))
                if (!pattern.trimmed().isEmpty())
                    patterns.append(pattern.trimmed());
        if (patterns.isEmpty())
            patterns.append(QStringLiteral("*"));
        // The first pattern stays as written: a save dialog takes its suffix from it.
        QStringList matching = patterns;
        for (const QString& pattern : patterns) {
            const QString any = AnyCase(pattern);
            if (!pattern.contains(u'[') && !matching.contains(any))
                matching.append(any);
        }
        filters.append(parts[i] + QStringLiteral(" (") + matching.join(u' ') + u')');
    }
    return filters;
}

} // namespace

bool TOpenDialog::Execute()
{
    return Run(false);
}

bool TOpenDialog::Run(bool saving)
{
    DialogStateShield shield;
    QFileDialog dialog(OwnerWindow());
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite
                      | QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A name that does not exist is let through: loading it reports the error.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setViewMode(QFileDialog::List);

    const QStringList filters = NameFilters(Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const bool inRange = FilterIndex >= 1 && FilterIndex <= filters.size();
        dialog.selectNameFilter(filters[inRange ? FilterIndex - 1 : 0]);
    }
    dialog.setDefaultSuffix(SuffixOf(DefaultExt));
    if (FileName.isEmpty()) {
        dialog.setDirectory(QDir::currentPath());
    } else {
        const QFileInfo last(FileName);
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.absoluteFilePath());
    }

    Extend(dialog);
    const bool confirmed = ExecuteDialog(dialog) == QDialog::Accepted;
    Closing(dialog);
    if (!confirmed)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    FileName = QFileInfo(chosen.first()).absoluteFilePath();
    if (const int index = int(filters.indexOf(dialog.selectedNameFilter())); index >= 0)
        FilterIndex = index + 1;
    return true;
}

bool TSavePictureDialog::Execute()
{
    return Run(true);
}

void TSavePictureDialog::Extend(QFileDialog& files)
{
    auto* preview = new PicturePreview(pictureLabel_, &files);
    if (auto* grid = qobject_cast<QGridLayout*>(files.layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    else if (files.layout())
        files.layout()->addWidget(preview);
    QObject::connect(&files, &QFileDialog::currentChanged, preview, &PicturePreview::ShowFile);
    files.resize(files.size().expandedTo(files.sizeHint()));
}

void TSavePictureDialog::Closing(QFileDialog& dialog)
{
    if (auto* preview = dialog.findChild<PicturePreview*>())
        pictureLabel_ = preview->LabelText();
}
