#pragma once

#include "platform/classes.h"

#include <QString>
#include <QStringList>

// Reads the string table of a program file's version resource (ELF or PE,
// through the version operations of core/version/winver.h) into string
// properties.
//
// Choices where a file departs from the usual shape:
// - No "\VarFileInfo\Translation" value (or one shorter than a pair): the
//   first string table under StringFileInfo is read instead, and its key's
//   first four hexadecimal digits give the language (a key that does not
//   start with them gives language 0, "Language Neutral").
// - A string table that lacks some of the ten names: ReadStrings appends only
//   what it finds, so its list is shorter; ReadInfo assigns by name, not by
//   position, so a missing name leaves its property empty and no value lands
//   in another's property. AllItems holds ReadStrings' list as it is.
// - Values are read as UTF-16, so text outside Windows-1252 survives; a
//   value ends at its first NUL.
class TProjInfo : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString EXEName READ EXEName WRITE setEXEName)
    Q_PROPERTY(QString FileVersion READ FileVersion WRITE setFileVersion)
    Q_PROPERTY(QString FileDescription READ FileDescription WRITE setFileDescription)
    Q_PROPERTY(QString LegalCopyright READ LegalCopyright WRITE setLegalCopyright)
    Q_PROPERTY(QString Comments READ Comments WRITE setComments)
    Q_PROPERTY(QString CompanyName READ CompanyName WRITE setCompanyName)
    Q_PROPERTY(QString InternalName READ InternalName WRITE setInternalName)
    Q_PROPERTY(QString LegalTrademarks READ LegalTrademarks WRITE setLegalTrademarks)
    Q_PROPERTY(QString OriginalFilename READ OriginalFilename WRITE setOriginalFilename)
    Q_PROPERTY(QString ProductName READ ProductName WRITE setProductName)
    Q_PROPERTY(QString ProductVersion READ ProductVersion WRITE setProductVersion)
    Q_PROPERTY(QString Language READ Language WRITE setLanguage)
    Q_PROPERTY(QStringList AllItems READ AllItems WRITE setAllItems)

public:
    explicit TProjInfo(QObject *owner = nullptr);

    // The ten string names, in the order they are looked up and collected.
    static const TStrings &VersionKeys();

    QString EXEName() const { return m_EXEName; }
    // Keeps `value` only when a file of that name exists; otherwise empties.
    void setEXEName(const QString &value);

    QString FileVersion() const { return m_FileVersion; }
    void setFileVersion(const QString &value) { m_FileVersion = value; }
    QString FileDescription() const { return m_FileDescription; }
    void setFileDescription(const QString &value) { m_FileDescription = value; }
    QString LegalCopyright() const { return m_LegalCopyright; }
    void setLegalCopyright(const QString &value) { m_LegalCopyright = value; }
    QString Comments() const { return m_Comments; }
    void setComments(const QString &value) { m_Comments = value; }
    QString CompanyName() const { return m_CompanyName; }
    void setCompanyName(const QString &value) { m_CompanyName = value; }
    QString InternalName() const { return m_InternalName; }
    void setInternalName(const QString &value) { m_InternalName = value; }
    QString LegalTrademarks() const { return m_LegalTrademarks; }
    void setLegalTrademarks(const QString &value) { m_LegalTrademarks = value; }
    QString OriginalFilename() const { return m_OriginalFilename; }
    void setOriginalFilename(const QString &value) { m_OriginalFilename = value; }
    QString ProductName() const { return m_ProductName; }
    void setProductName(const QString &value) { m_ProductName = value; }
    QString ProductVersion() const { return m_ProductVersion; }
    void setProductVersion(const QString &value) { m_ProductVersion = value; }
    QString Language() const { return m_Language; }
    void setLanguage(const QString &value) { m_Language = value; }
    const TStrings &AllItems() const { return m_AllItems; }
    void setAllItems(const TStrings &value) { m_AllItems = value; }

    // Clears `list`, then appends the value of each of VersionKeys the file
    // named by EXEName has, in that order, and, when any was found, the name
    // of the resource's language.
    void ReadStrings(TStrings &list) const;

    // Reads the strings and, when any were found, assigns them to the
    // properties (see above); otherwise every property keeps its value.
    void ReadInfo();

private:
    struct Found;
    Found collect() const;

    QString m_EXEName;
    QString m_FileVersion;
    QString m_FileDescription;
    QString m_LegalCopyright;
    QString m_Comments;
    QString m_CompanyName;
    QString m_InternalName;
    QString m_LegalTrademarks;
    QString m_OriginalFilename;
    QString m_ProductName;
    QString m_ProductVersion;
    QString m_Language;
    TStrings m_AllItems;
};
