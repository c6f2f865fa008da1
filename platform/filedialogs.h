#pragma once

#include "platform/classes.h"

#include <QFlags>
#include <QString>
#include <QStringList>
#include <QStringView>

class QFileDialog;

// Options of the file dialogs. Qt's dialog is always sizable and has no
// read-only box, so ofEnableSizing only adds a size grip and ofHideReadOnly
// changes nothing; they are kept so that a form states what it was designed
// with.
enum TOpenOption : unsigned {
    ofOverwritePrompt = 0x1,
    ofHideReadOnly = 0x2,
    ofFileMustExist = 0x4,
    ofEnableSizing = 0x8,
};
Q_DECLARE_FLAGS(TOpenOptions, TOpenOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TOpenOptions)

// A filter of the form library, pairs of description and patterns joined by
// '|' ("Text files (*.txt)|*.txt;*.text|All Files|*.*"), as Qt's name
// filters ("Text files (*.txt *.text)", "All Files (*)"). "*.*" means every
// file, as on the platform the filters were written for. A description that
// already ends in its patterns keeps them; a description without patterns
// matches every file.
QStringList qtNameFilters(QStringView filter);

// The name the open dialog opens for `name`: `name` itself when a file of
// that name exists or it has an extension, else `name` with `extension`
// added (none when `extension` is empty).
QString withDefaultExtension(const QString &name, const QString &extension);

// Whether Execute shows Qt's own file dialog even where the desktop offers
// its own: HALVEX_FILE_DIALOG=qt in the environment.
bool qtFileDialogOnly();

// The open dialog of the form library: the desktop's file chooser where the
// platform theme offers one (GTK's, the desktop portal's, KDE's), Qt's own
// dialog elsewhere, with the same behaviour in both. It lets a name that
// does not exist through unless ofFileMustExist is set, so that the caller
// reports what went wrong. FileName keeps the last name chosen, which the
// next Execute offers again.
class TOpenDialog : public TComponent
{
    Q_OBJECT
public:
    explicit TOpenDialog(QObject *owner = nullptr);

    QString Title() const { return title_; }
    void SetTitle(const QString &title) { title_ = title; }
    QString Filter() const { return filter_; }
    void SetFilter(const QString &filter) { filter_ = filter; }
    // 1 for the first filter.
    int FilterIndex() const { return filterIndex_; }
    void SetFilterIndex(int index) { filterIndex_ = index; }
    // Given without a dot. The open dialog adds it to a name typed without
    // an extension only when no file has the name as typed; the save dialog
    // adds it to every name typed without one.
    QString DefaultExt() const { return defaultExt_; }
    void SetDefaultExt(const QString &extension) { defaultExt_ = extension; }
    TOpenOptions Options() const { return options_; }
    void SetOptions(TOpenOptions options) { options_ = options; }
    // The folder shown when FileName names none.
    QString InitialDir() const { return initialDir_; }
    void SetInitialDir(const QString &folder) { initialDir_ = folder; }
    QString FileName() const { return fileName_; }
    void SetFileName(const QString &name) { fileName_ = name; }

    // Shows the dialog modally; true when the user chose a file, whose full
    // path is then in FileName and whose filter is in FilterIndex.
    bool Execute();

protected:
    virtual void prepare(QFileDialog &dialog) const;
    // The file name to use for the one the dialog gave back; `native` when
    // it was the desktop's chooser. Empty to show the dialog again.
    virtual QString chosenName(QFileDialog &dialog, const QString &selected, bool native) const;

private:
    QString title_;
    QString filter_;
    int filterIndex_ = 1;
    QString defaultExt_;
    TOpenOptions options_ = ofHideReadOnly | ofEnableSizing;
    QString initialDir_;
    QString fileName_;
};

// The save dialog: asks before replacing a file when ofOverwritePrompt is
// set.
class TSaveDialog : public TOpenDialog
{
    Q_OBJECT
public:
    explicit TSaveDialog(QObject *owner = nullptr);

protected:
    void prepare(QFileDialog &dialog) const override;
    QString chosenName(QFileDialog &dialog, const QString &selected, bool native) const override;
};
