#include "station/ini/initext.h"

#include "station/ini/inifile.h"

#include <QHash>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// The section and the name of "section/name"; a key of no section is in
// QSettings' [General].
QPair<QString, QString> splitKey(const QString &key)
{
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {QString(), key};
    return {key.left(slash), key.mid(slash + 1)};
}

QString joinKey(const QString &section, const QString &name)
{
    return section.isEmpty() ? name : section + QLatin1Char('/') + name;
}

// The lines QSettings writes for `values`, by key: "name=value" each, laid
// out by QSettings in a file of its own. Nothing when that fails.
std::optional<QHash<QString, QByteArray>>
settingsLines(const QList<QPair<QString, QVariant>> &values)
{
    QHash<QString, QByteArray> lines;
    if (values.isEmpty())
        return lines;
    const QTemporaryDir folder;
    if (!folder.isValid())
        return std::nullopt;
    const QString path = folder.filePath(QStringLiteral("values.conf"));
    {
        QSettings ini(path, QSettings::IniFormat);
        for (const auto &[key, value] : values)
            ini.setValue(key, value);
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString section;
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (const auto name = IniFile::sectionOf(line)) {
            section = QString::fromUtf8(QByteArray::fromPercentEncoding(*name));
            if (section == QLatin1String("General"))
                section.clear();
        } else if (const auto key = IniFile::keyOf(line)) {
            lines.insert(joinKey(section, *key), line);
        }
    }
    return lines;
}

bool isBlank(const QByteArray &line)
{
    return line.trimmed().isEmpty();
}

// The text after the "=" of a key's line.
QByteArray valueTextOf(const QByteArray &line)
{
    return line.mid(line.indexOf('=') + 1).trimmed();
}

// Whether `read`, a value as the file's line reads, means `given`, a value
// set: compared as the type of `given`, as the settings are read (a number
// by its value, a boolean as IniFile::boolOf() takes it, a list by its items
// as IniFile::listOf() splits them, anything else as it is).
bool sameMeaning(const QVariant &given, const QVariant &read)
{
    bool number = false;
    switch (given.typeId()) {
    case QMetaType::Bool:
        return IniFile::boolOf(read.toString()) == given.toBool();
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong: {
        const qlonglong value = read.toString().trimmed().toLongLong(&number);
        return number && value == given.toLongLong();
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double value = read.toString().trimmed().toDouble(&number);
        return number && value == given.toDouble();
    }
    case QMetaType::QStringList:
        return IniFile::listOf(read) == IniFile::listOf(given);
    default:
        return read == given;
    }
}

} // namespace

IniText::IniText(QByteArray text)
    : m_text(std::move(text))
{
}

void IniText::beginGroup(const QString &section)
{
    m_group = section;
}

void IniText::endGroup()
{
    m_group.clear();
}

QString IniText::fullKey(const QString &key) const
{
    return m_group.isEmpty() ? key : m_group + QLatin1Char('/') + key;
}

void IniText::setValue(const QString &key, const QVariant &value)
{
    m_changes.append({fullKey(key), value});
}

void IniText::remove(const QString &key)
{
    if (m_group.isEmpty() && !key.contains(QLatin1Char('/')))
        m_removedSections.append(key);
    else
        m_changes.append({fullKey(key), std::nullopt});
}

void IniText::replaceLines(const QString &section, const std::function<bool(int lineNumber)> &owned,
                           const QList<QByteArray> &lines)
{
    m_replacements.append({section, owned, lines});
}

std::optional<std::optional<QVariant>> IniText::change(const QString &key) const
{
    for (auto at = m_changes.crbegin(); at != m_changes.crend(); ++at) {
        if (at->first == key)
            return at->second;
    }
    return std::nullopt;
}

void IniText::keep(const QString &key)
{
    m_changes.removeIf([&key](const auto &entry) { return entry.first == key; });
}

QStringList IniText::changedKeys() const
{
    QStringList keys;
    for (const auto &change : m_changes) {
        if (!keys.contains(change.first))
            keys.append(change.first);
    }
    return keys;
}

QByteArray IniText::text(bool *ok) const
{
    if (ok)
        *ok = false;
    // The last change of each key is the one that counts.
    QHash<QString, std::optional<QVariant>> latest;
    QList<QString> order;
    for (const auto &[key, value] : m_changes) {
        if (!latest.contains(key))
            order.append(key);
        latest.insert(key, value);
    }
    QList<QPair<QString, QVariant>> values;
    for (const QString &key : order) {
        if (const std::optional<QVariant> &value = latest.value(key))
            values.append({key, *value});
    }
    const std::optional<QHash<QString, QByteArray>> encoded = settingsLines(values);
    if (!encoded)
        return {};

    QSet<QString> placed;
    QSet<int> replaced;
    QList<QByteArray> out;
    // Where the section being copied begins in `out`, whether it goes, and
    // whether it keeps a line of its own besides its header.
    QString section;
    qsizetype sectionStart = 0;
    bool dropping = false;
    bool sectionSeen = false;
    QSet<QString> seen;

    QList<QByteArray> textLines = m_text.split('\n');
    if (!textLines.isEmpty() && textLines.last().isEmpty())
        textLines.removeLast();
    // The keys the file has, wherever they are: each is changed in its place.
    // What each line of a key given a value reads as, by its line's index.
    QSet<QString> present;
    QHash<qsizetype, QVariant> readAs;
    {
        QString in;
        QList<qsizetype> valueLines;
        QList<QByteArray> valueTexts;
        for (qsizetype index = 0; index < textLines.size(); ++index) {
            const QByteArray &line = textLines[index];
            if (const auto name = IniFile::sectionOf(line)) {
                in = QString::fromUtf8(QByteArray::fromPercentEncoding(*name));
            } else if (const auto key = IniFile::keyOf(line)) {
                present.insert(joinKey(in, *key));
                if (latest.value(joinKey(in, *key))) {
                    valueLines.append(index);
                    valueTexts.append(valueTextOf(line));
                }
            }
        }
        const QList<QVariant> decoded = IniFile::decode(valueTexts);
        for (qsizetype at = 0; at < decoded.size(); ++at)
            readAs.insert(valueLines[at], decoded[at]);
    }
    // The values of `name`'s section not yet placed, each a line.
    const auto pendingLines = [&](const QString &name) {
        QList<QByteArray> lines;
        for (const QString &key : order) {
            if (splitKey(key).first == name && latest.value(key) && !placed.contains(key)
                && (!present.contains(key) || m_removedSections.contains(name))) {
                lines.append(encoded->value(key));
                placed.insert(key);
            }
        }
        for (int index = 0; index < m_replacements.size(); ++index) {
            if (m_replacements[index].section == name && !replaced.contains(index)) {
                lines.append(m_replacements[index].lines);
                replaced.insert(index);
            }
        }
        return lines;
    };
    // Ends the section being copied: what it still lacks goes after its
    // last line that is not blank.
    const auto endSection = [&] {
        if (dropping || !sectionSeen)
            return;
        const QList<QByteArray> lines = pendingLines(section);
        qsizetype at = out.size();
        while (at > sectionStart + 1 && isBlank(out[at - 1]))
            --at;
        for (qsizetype i = 0; i < lines.size(); ++i)
            out.insert(at + i, lines[i]);
        // A section left with its header alone (every heading removed) goes.
        const bool empty = std::all_of(out.begin() + sectionStart + 1, out.end(), isBlank);
        const bool ownsLines = std::any_of(m_replacements.begin(), m_replacements.end(),
                                           [this_section = section](const Replacement &r) {
                                               return r.section == this_section;
                                           });
        if (empty && ownsLines)
            out.erase(out.begin() + sectionStart, out.end());
    };

    int lineNumber = 0;
    for (const QByteArray &line : textLines) {
        ++lineNumber;
        if (const auto name = IniFile::sectionOf(line)) {
            // Keys of no section come before the first.
            if (!sectionSeen)
                out.append(pendingLines(QString()));
            endSection();
            section = QString::fromUtf8(QByteArray::fromPercentEncoding(*name));
            dropping = m_removedSections.contains(section);
            sectionSeen = true;
            sectionStart = out.size();
            seen.insert(section);
            if (!dropping)
                out.append(line);
            continue;
        }
        if (dropping)
            continue;
        if (const auto name = IniFile::keyOf(line)) {
            const QString key = joinKey(section, *name);
            if (latest.contains(key)) {
                if (const std::optional<QVariant> &value = latest.value(key)) {
                    // A value the line already means keeps the line as it
                    // was written.
                    const QByteArray &written = encoded->value(key);
                    const bool same = sameMeaning(*value, readAs.value(lineNumber - 1))
                                      || valueTextOf(written) == valueTextOf(line);
                    out.append(same ? line : written);
                    placed.insert(key);
                }
                continue;
            }
            bool claimed = false;
            for (int index = 0; index < m_replacements.size() && !claimed; ++index) {
                const Replacement &replacement = m_replacements[index];
                if (replacement.section != section || !replacement.owned(lineNumber))
                    continue;
                claimed = true;
                if (!replaced.contains(index)) {
                    out.append(replacement.lines);
                    replaced.insert(index);
                }
            }
            if (claimed)
                continue;
        }
        out.append(line);
    }
    endSection();

    // Sections the file did not have yet, in the order they were first named.
    QList<QString> newSections;
    for (const QString &key : order) {
        const QString name = splitKey(key).first;
        if (latest.value(key) && !seen.contains(name) && !newSections.contains(name))
            newSections.append(name);
    }
    for (const Replacement &replacement : m_replacements) {
        if (!seen.contains(replacement.section) && !newSections.contains(replacement.section))
            newSections.append(replacement.section);
    }
    for (const QString &name : newSections) {
        const QList<QByteArray> added = pendingLines(name);
        if (added.isEmpty())
            continue;
        if (!out.isEmpty() && !isBlank(out.last()))
            out.append(QByteArray());
        if (!name.isEmpty())
            out.append('[' + name.toUtf8() + ']');
        out.append(added);
    }

    QByteArray text;
    for (const QByteArray &line : out)
        text += line + '\n';
    if (ok)
        *ok = true;
    return text;
}
