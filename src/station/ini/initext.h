#pragma once

// The text of an INI file, changed key by key in place: the settings file's
// one writer. A value set replaces the line of its key (every line of it,
// should the key be there twice), or joins its section at the section's
// end; a key removed loses its line. Every other line stays as it was,
// byte for byte: comments, blank lines, other programs' keys, and lines
// VURN could not read, which the user is to mend, not to lose.
//
// Values are written as QSettings writes them (they are laid out by
// QSettings itself, in a private file of their own, never the settings
// file), so that `IniFile` (inifile.h) reads them back as they were given.
// A value the file already holds keeps its line as the operator wrote it: a
// key's line is compared by what it reads as, not by its text
// (bands=14,21,28 is the list 14, 21, 28 however it is spaced or quoted,
// heading=1 is true, offset=12.50 is 12.5). Keys are "section/name", as
// QSettings names them; a name holds no "/".

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class IniText
{
public:
    explicit IniText(QByteArray text);

    // The calls of QSettings a writer makes, with the same meaning: a key
    // inside beginGroup()'s section, or "section/name".
    void beginGroup(const QString &section);
    void endGroup();
    void setValue(const QString &key, const QVariant &value);
    // A key, or (a name without "/" outside a group) a whole section.
    void remove(const QString &key);

    // The lines of `section` that `owned` claims (by their number in the
    // text, from 1) are replaced by `lines`,
    // placed where the first of them was (at the section's end when none
    // was; a new section at the file's end when it was not there). With no
    // line left, a section that held nothing else goes.
    void replaceLines(const QString &section, const std::function<bool(int lineNumber)> &owned,
                      const QList<QByteArray> &lines);

    // What is to become of `key`: a value, or nothing for a key removed.
    // Nothing at all (the outer optional) when the key is left as it is.
    std::optional<std::optional<QVariant>> change(const QString &key) const;
    // Leaves `key` as the file has it.
    void keep(const QString &key);
    // Every key a call changed (set or removed), each once.
    QStringList changedKeys() const;

    // The text with every change made; empty (and `ok` false) when the
    // values could not be laid out.
    QByteArray text(bool *ok = nullptr) const;

private:
    QString fullKey(const QString &key) const;

    QByteArray m_text;
    QString m_group;
    // Each key changed, in the order of the calls: its value, or none.
    QList<QPair<QString, std::optional<QVariant>>> m_changes;
    QList<QString> m_removedSections;
    struct Replacement {
        QString section;
        std::function<bool(int lineNumber)> owned;
        QList<QByteArray> lines;
    };
    QList<Replacement> m_replacements;
};
