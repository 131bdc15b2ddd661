#pragma once

// The reader of an INI file's text: its values as QSettings reads them (lists
// split at unquoted commas, quotes and escapes undone, %XX in keys decoded),
// and the lines of a section in the order the file has them, which QSettings
// does not keep. The text is read from a private copy, never from the file's
// path, so what replaced the file since it was read is never opened. Keys are
// "section/name", as QSettings names them.
//
// `IniText` (initext.h) is the writer of the same text; both take a line's
// section and key as `sectionOf()` and `keyOf()` find them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

class IniFile
{
public:
    explicit IniFile(const QByteArray &text);
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    // Whether the text is one: UTF-8 without control characters other than
    // tabs and line ends, and QSettings could read it. (QSettings reads nearly
    // anything, and turns garbage into keys nobody asked for.)
    bool ok() const;

    bool contains(const QString &key) const;
    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    // The sections that hold a key.
    QStringList childGroups() const;
    // Every key of `section`, without the section.
    QStringList childKeys(const QString &section) const;

    // One NAME=VALUE line of a section, as the file has it.
    struct Line {
        QString name;       // %XX decoded, as written otherwise
        QString value;      // the text after "=", trimmed
        int lineNumber = 0; // from 1
    };
    // The NAME=VALUE lines of `section`, in the file's order.
    QList<Line> lines(const QString &section) const;

    // What each value text (the part of a line after "=") reads as, by
    // QSettings' rules; an invalid QVariant for none that could be read.
    static QList<QVariant> decode(const QList<QByteArray> &valueTexts);

    // A list as VURN reads one: the items of `value` (a list, or a text of
    // one) split again at every comma, quoted or not, each trimmed.
    static QStringList listOf(const QVariant &value);
    // A boolean as VURN reads one: true or 1, false, 0 or nothing, in either
    // case; nothing for any other word.
    static std::optional<bool> boolOf(const QString &text);

    // Whether `line` opens a section, and which.
    static std::optional<QByteArray> sectionOf(const QByteArray &line);
    // The name of the key `line` sets (QSettings' %XX decoded, its group
    // separator "\" read as "/"), or nothing for a comment, a blank line or a
    // section.
    static std::optional<QString> keyOf(const QByteArray &line);

private:
    QByteArray m_text;
    QTemporaryFile m_copy;
    bool m_copied = false;
    std::unique_ptr<QSettings> m_ini;
};
