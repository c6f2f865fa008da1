#include "platform/filedialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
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

// A text of Qt's own file dialog, in the user's language where Qt's
// translations have it (so the text is not ours to translate).
QString qtFileDialogText(const char *source)
{
    return QCoreApplication::translate("QFileDialog", source);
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

QString TOpenDialog::chosenName(QFileDialog & /*dialog*/, const QString &selected, bool /*native*/) const
{
    return withDefaultExtension(selected, defaultExt_);
}

bool qtFileDialogOnly()
{
    return qEnvironmentVariable("HALVEX_FILE_DIALOG") == QLatin1String("qt");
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
    // The desktop's chooser, through the platform theme, unless Qt's own
    // is asked for; Qt also takes its own when the theme offers none.
    dialog.setOption(QFileDialog::DontUseNativeDialog, qtFileDialogOnly());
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

    QString name;
    while (name.isEmpty()) {
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // Qt shows a desktop's chooser in place of the dialog, which it
        // keeps off the screen.
        const bool native = dialog.testAttribute(Qt::WA_DontShowOnScreen);
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty() || chosen.first().isEmpty())
            return false;
        name = chosenName(dialog, chosen.first(), native);
    }
    fileName_ = name;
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

QString TSaveDialog::chosenName(QFileDialog &dialog, const QString &selected, bool native) const
{
    // Qt's own dialog has added the extension already, before its overwrite
    // question, which must name the file that will be written.
    if (!native)
        return selected;
    // A desktop's chooser asked about the name as typed, and Qt adds the
    // extension only afterwards: the question about the file that will be
    // written is ours.
    const QString extension = dialog.defaultSuffix();
    dialog.setDefaultSuffix(QString());
    const QString typed = dialog.selectedFiles().value(0, selected);
    dialog.setDefaultSuffix(extension);
    if (typed == selected || !Options().testFlag(ofOverwritePrompt) || !QFileInfo::exists(selected))
        return selected;
    const QString question =
        qtFileDialogText("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(selected).fileName());
    if (QMessageBox::warning(dialog.parentWidget(), dialog.windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) == QMessageBox::Yes)
        return selected;
    // Back to the chooser with the name as typed, as Qt's own dialog stays.
    dialog.selectFile(typed);
    return QString();
}
