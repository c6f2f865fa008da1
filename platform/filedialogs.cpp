#include "platform/filedialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

namespace {

// A pattern list of the form library ("*.txt; *.text") as Qt writes one
// ("*.txt *.text"); every file when it names none.
QString qtPatterns(QStringView patterns)
{
    QStringList result;
    for (QStringView pattern : patterns.split(u';', Qt::SkipEmptyParts)) {
        pattern = pattern.trimmed();
        if (pattern.isEmpty())
            continue;
        // "*.*" matches every name on the platform the filters come from,
        // but only names with a dot here.
        const QString qt = pattern == u"*.*" ? QStringLiteral("*") : pattern.toString();
        if (!result.contains(qt))
            result << qt;
    }
    return result.isEmpty() ? QStringLiteral("*") : result.join(u' ');
}

QString qtNameFilter(QStringView description, QStringView patterns)
{
    const QString qt = qtPatterns(patterns);
    description = description.trimmed();
    // Qt reads the patterns from the description's last parentheses, so a
    // description that shows its patterns must not show them twice.
    const qsizetype open = description.lastIndexOf(u'(');
    if (open >= 0 && description.endsWith(u')')) {
        QString shown = description.sliced(open + 1, description.size() - open - 2).toString();
        if (qtPatterns(shown.replace(u' ', u';')) == qt)
            description = description.left(open).trimmed();
    }
    if (description.isEmpty())
        return QStringLiteral("%1 (%1)").arg(qt);
    return QStringLiteral("%1 (%2)").arg(description, qt);
}

} // namespace

QStringList qtNameFilters(QStringView filter)
{
    QStringList filters;
    if (filter.trimmed().isEmpty())
        return filters;
    const QList<QStringView> parts = filter.split(u'|');
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QStringView patterns = i + 1 < parts.size() ? parts[i + 1] : QStringView();
        if (parts[i].trimmed().isEmpty() && patterns.trimmed().isEmpty())
            continue;
        filters << qtNameFilter(parts[i], patterns);
    }
    return filters;
}

TOpenDialog::TOpenDialog(QObject *owner) : TComponent(owner) {}

void TOpenDialog::prepare(QFileDialog &dialog) const
{
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(options_.testFlag(ofFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt would add the suffix to every name typed without one, so that
    // "README" or "Makefile" could not be opened; chosenName() adds it only
    // when the name as typed does not exist.
    dialog.setDefaultSuffix(QString());
}

QString TOpenDialog::chosenName(const QString &selected) const
{
    return withDefaultExtension(selected, defaultExt_);
}

QString withDefaultExtension(const QString &name, const QString &extension)
{
    if (extension.isEmpty() || QFileInfo::exists(name))
        return name;
    // Qt's rule for a name "without an extension": no suffix after the last
    // dot of the file name (so ".profile" has one).
    if (!QFileInfo(name).suffix().isEmpty())
        return name;
    return name + u'.' + extension;
}

bool TOpenDialog::Execute()
{
    QWidget *parent = nullptr;
    if (auto *widget = qobject_cast<QWidget *>(Owner()))
        parent = widget->window();
    if (!parent)
        parent = QApplication::activeWindow();

    QFileDialog dialog(parent);
    // Qt's own dialog: the same on every desktop, and one whose behaviour
    // (the overwrite question, the default suffix) does not depend on a
    // desktop portal.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!title_.isEmpty())
        dialog.setWindowTitle(title_);
    const QStringList filters = qtNameFilters(filter_);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        if (filterIndex_ >= 1 && filterIndex_ <= filters.size())
            dialog.selectNameFilter(filters[filterIndex_ - 1]);
    }
    dialog.setDefaultSuffix(defaultExt_);
    dialog.setSizeGripEnabled(options_.testFlag(ofEnableSizing));
    prepare(dialog);
    if (!initialDir_.isEmpty())
        dialog.setDirectory(initialDir_);
    // A name with a folder opens that folder.
    if (!fileName_.isEmpty())
        dialog.selectFile(fileName_);

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    fileName_ = chosenName(chosen.first());
    const qsizetype index = filters.indexOf(dialog.selectedNameFilter());
    if (index >= 0)
        filterIndex_ = int(index) + 1;
    return true;
}

TSaveDialog::TSaveDialog(QObject *owner) : TOpenDialog(owner) {}

void TSaveDialog::prepare(QFileDialog &dialog) const
{
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !Options().testFlag(ofOverwritePrompt));
}

QString TSaveDialog::chosenName(const QString &selected) const
{
    // The dialog has added the extension already, before its overwrite
    // question, which must name the file that will be written.
    return selected;
}
