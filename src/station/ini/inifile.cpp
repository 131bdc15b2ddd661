#include "station/ini/inifile.h"

#include <QSettings>

namespace {

// Whether `bytes` could be an INI file at all: UTF-8 text without control
// characters other than tabs and line ends.
bool looksLikeText(const QByteArray &bytes)
{
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
            return false;
    }
    return QUtf8StringView(bytes).isValidUtf8();
}

// The name a line gives, as written but for %XX (a name VURN or QSettings
// wrote has its % as %25, and QSettings also wrote other characters as
// %XX); nothing for a line that sets no key (a comment, a blank line, a
// section).
std::optional<QString> nameOf(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    const qsizetype equals = trimmed.indexOf('=');
    if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#')
        || trimmed.startsWith('[') || equals < 0)
        return std::nullopt;
    return QString::fromUtf8(QByteArray::fromPercentEncoding(trimmed.left(equals).trimmed()));
}

} // namespace

IniFile::IniFile(const QByteArray &text)
    : m_text(text)
{
    m_copied = m_copy.open() && m_copy.write(text) == text.size() && m_copy.flush();
    m_ini = std::make_unique<QSettings>(m_copy.fileName(), QSettings::IniFormat);
}

IniFile::~IniFile() = default;

bool IniFile::ok() const
{
    return looksLikeText(m_text) && m_copied && m_ini->status() == QSettings::NoError;
}

bool IniFile::contains(const QString &key) const
{
    return m_ini->contains(key);
}

QVariant IniFile::value(const QString &key, const QVariant &fallback) const
{
    return m_ini->value(key, fallback);
}

QStringList IniFile::childGroups() const
{
    return m_ini->childGroups();
}

QStringList IniFile::childKeys(const QString &section) const
{
    m_ini->beginGroup(section);
    const QStringList keys = m_ini->childKeys();
    m_ini->endGroup();
    return keys;
}

QList<IniFile::Line> IniFile::lines(const QString &section) const
{
    QList<Line> found;
    bool inSection = false;
    int number = 0;
    for (const QByteArray &line : m_text.split('\n')) {
        ++number;
        if (const auto name = sectionOf(line)) {
            inSection = *name == section.toUtf8();
            continue;
        }
        const std::optional<QString> name = nameOf(line);
        if (!inSection || !name)
            continue;
        const QByteArray trimmed = line.trimmed();
        found.append(
            {*name, QString::fromUtf8(trimmed.mid(trimmed.indexOf('=') + 1).trimmed()), number});
    }
    return found;
}

QList<QVariant> IniFile::decode(const QList<QByteArray> &valueTexts)
{
    QList<QVariant> values;
    if (valueTexts.isEmpty())
        return values;
    // Each text as the value of a key of its own, read back by QSettings.
    QByteArray text = "[values]\n";
    for (qsizetype index = 0; index < valueTexts.size(); ++index)
        text += 'v' + QByteArray::number(index) + '=' + valueTexts[index] + '\n';
    const IniFile file(text);
    for (qsizetype index = 0; index < valueTexts.size(); ++index)
        values.append(file.value(QStringLiteral("values/v%1").arg(index)));
    return values;
}

QStringList IniFile::listOf(const QVariant &value)
{
    QStringList items = value.toStringList().join(QLatin1Char(',')).split(QLatin1Char(','));
    for (QString &item : items)
        item = item.trimmed();
    return items;
}

std::optional<bool> IniFile::boolOf(const QString &text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("true") || word == QLatin1String("1"))
        return true;
    if (word == QLatin1String("false") || word == QLatin1String("0") || word.isEmpty())
        return false;
    return std::nullopt;
}

std::optional<QByteArray> IniFile::sectionOf(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.size() < 2 || !trimmed.startsWith('[') || !trimmed.endsWith(']'))
        return std::nullopt;
    return trimmed.mid(1, trimmed.size() - 2).trimmed();
}

std::optional<QString> IniFile::keyOf(const QByteArray &line)
{
    // QSettings writes a key of a group inside the section as group\key.
    if (std::optional<QString> name = nameOf(line))
        return name->replace(QLatin1Char('\\'), QLatin1Char('/'));
    return std::nullopt;
}
