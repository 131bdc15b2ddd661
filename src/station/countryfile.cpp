/*
 * Parses a country file into a list of entities, a list of entries and two hashes that map a
 * prefix or a whole call to a position in the entry list. An entry names its entity by position
 * too, so a failed parse clears all of them together. A lookup tries the whole call, strips
 * suffixes, picks the part that tells the place and searches for its longest prefix; the entry
 * found is then merged with its entity. Parsed files, failed ones included, are kept in one table
 * behind a mutex, which the waiting and the non-waiting way of getting a file share.
 */
#include "station/countryfile.h"

#include "geometry/azimuth.h"
#include "geometry/locator.h"

#include "station/regularfile.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

#include <cmath>
#include <memory>

namespace {

// The entity line's eight fields, each ended by a colon.
constexpr int kEntityFields = 8;
constexpr int kLargestCqZone = 40;
constexpr int kLargestItuZone = 90;
using vurn::kHalfTurnDeg;
using vurn::kPoleLatitudeDeg;
// Local time is at most a day from UTC anywhere.
constexpr double kLargestUtcOffsetHours = 24.0;
// The whole file is about a third of a megabyte; anything far larger is not one.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

const QStringList kContinents = {QStringLiteral("AF"), QStringLiteral("AN"), QStringLiteral("AS"),
                                 QStringLiteral("EU"), QStringLiteral("NA"), QStringLiteral("OC"),
                                 QStringLiteral("SA")};
// Suffixes that say how a station works, not where (portable, mobile,
// alternative address, low power).
const QStringList kManner = {QStringLiteral("P"), QStringLiteral("M"), QStringLiteral("A"),
                             QStringLiteral("QRP"), QStringLiteral("QRPP")};
const QString kMaritimeMobile = QStringLiteral("MM");
const QString kAeronauticalMobile = QStringLiteral("AM");

// The slash counts, so in "=N2NL/MM(7)" the call runs up to the "(". Lower case does not: lookup()
// turns its call to upper case first, while addEntry() refuses an entry written in small letters.
bool isCallCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/';
}

bool isCallText(QStringView text)
{
    for (const QChar c : text) {
        // The range test must come before the narrowing to char: U+0141 cut to eight bits is 0x41,
        // which would pass as "A".
        if (c.unicode() > 0x7f || !isCallCharacter(char(c.unicode())))
            return false;
    }
    return !text.isEmpty();
}

std::optional<double> number(QByteArrayView text, double largest)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // The text "nan" converts without an error, and a NaN compares false with any limit, so only
    // the isfinite() test stops it. The limit itself is allowed: with 90, "-90" is taken and
    // "90.1" refused.
    if (!ok || !std::isfinite(value) || std::abs(value) > largest)
        return std::nullopt;
    return value;
}

std::optional<int> zone(QByteArrayView text, int largest)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Zones count from 1, so 0 is refused as well as anything above the limit. A leading zero does
    // no harm: "05" reads as 5.
    if (!ok || value < 1 || value > largest)
        return std::nullopt;
    return value;
}

std::optional<QString> continent(QByteArrayView text)
{
    const QString name = QString::fromLatin1(text.toByteArray().trimmed());
    if (!kContinents.contains(name))
        return std::nullopt;
    return name;
}

// `call` moved to call area `digit`: its last digit replaced, or the digit
// added when it has none.
QString inCallArea(const QString &call, QChar digit)
{
    QString moved = call;
    // Searching from the end leaves a digit at the front of the prefix alone: "4X1AB" moved to 7
    // becomes "4X7AB". A call without a digit, such as "RAEM" moved to 3, becomes "RAEM3".
    for (qsizetype i = moved.size() - 1; i >= 0; --i) {
        if (moved[i].isDigit()) {
            moved[i] = digit;
            return moved;
        }
    }
    return moved + digit;
}

} // namespace

CountryFile CountryFile::fromText(QByteArrayView text)
{
    CountryFile file;
    // What was parsed before the bad line is thrown away, so a failed file holds no entry that
    // could still match. The message set here is also what makes isValid() false.
    const auto fail = [&file](int line, const QString &what) {
        file.m_error = QStringLiteral("line %1: %2").arg(line).arg(what);
        file.m_errorLine = line;
        file.m_entities.clear();
        file.m_entries.clear();
        file.m_prefixes.clear();
        file.m_wholeCalls.clear();
        file.m_longestPrefixChars = 0;
        return file;
    };

    bool inList = false; // between an entity line and its semicolon
    int listLine = 0;    // the entity line of the open list
    int lineNumber = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        // A last line without a line end runs to the end of the text; start then lies past the
        // size and the loop stops.
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (line.endsWith('\r'))
            line.chop(1);

        if (!inList) {
            if (line.trimmed().isEmpty())
                continue;
            const QList<QByteArray> fields = line.toByteArray().split(':');
            // Eight fields that each end in a colon split into nine pieces, the ninth being what
            // follows the last colon. It has to be blank. A colon inside the name would make ten
            // pieces and is refused too.
            if (fields.size() != kEntityFields + 1 || !fields.last().trimmed().isEmpty())
                return fail(lineNumber,
                            QStringLiteral("an entity line of eight fields, each ended by "
                                           "a colon, was expected."));
            Entity entity;
            entity.name = QString::fromUtf8(fields[0].trimmed());
            QByteArray prefix = fields[7].trimmed();
            // The star is taken off before the test for an empty prefix below, so a field holding
            // only "*" is reported as having no prefix.
            entity.waedcOnly = prefix.startsWith('*');
            if (entity.waedcOnly)
                prefix.remove(0, 1);
            entity.primaryPrefix = QString::fromLatin1(prefix);
            const auto cq = zone(fields[1], kLargestCqZone);
            const auto itu = zone(fields[2], kLargestItuZone);
            const auto where = continent(fields[3]);
            const auto latitude = number(fields[4], kPoleLatitudeDeg);
            const auto longitude = number(fields[5], kHalfTurnDeg);
            const auto offset = number(fields[6], kLargestUtcOffsetHours);
            if (entity.name.isEmpty() || prefix.isEmpty())
                return fail(lineNumber, QStringLiteral("the entity has no name or no prefix."));
            if (!cq || !itu)
                return fail(lineNumber,
                            QStringLiteral("a zone is not a number of a CQ zone (1 to %1) "
                                           "or an ITU zone (1 to %2).")
                                .arg(kLargestCqZone)
                                .arg(kLargestItuZone));
            if (!where)
                return fail(lineNumber, QStringLiteral("the continent is not one of %1.")
                                            .arg(kContinents.join(QLatin1Char(' '))));
            if (!latitude || !longitude || !offset)
                return fail(lineNumber, QStringLiteral("the latitude, longitude or time offset is "
                                                       "not a number of degrees or hours."));
            entity.cqZone = *cq;
            entity.ituZone = *itu;
            entity.continent = *where;
            entity.latitudeDeg = *latitude;
            // West stays positive here and in the entries' overrides; answer() turns the sign once
            // for both.
            entity.longitudeWestDeg = *longitude;
            entity.utcOffsetHours = *offset;
            // The entity is added before its list is read, because the entries that follow refer
            // to it as the last position in m_entities.
            file.m_entities.append(entity);
            inList = true;
            listLine = lineNumber;
            continue;
        }

        // Entries, up to the semicolon that ends the list.
        const qsizetype semicolon = line.indexOf(';');
        const QByteArrayView entries = semicolon < 0 ? line : line.first(semicolon);
        if (semicolon >= 0 && !line.sliced(semicolon + 1).trimmed().isEmpty())
            return fail(lineNumber,
                        QStringLiteral("text follows the semicolon that ends the prefix "
                                       "list."));
        qsizetype from = 0;
        // The round at from == size is harmless: it gives an empty token, which is skipped like
        // those between two separators. "AA," yields "AA", then an empty token at 3, and ends with
        // from at 4.
        while (from <= entries.size()) {
            // Separators are not looked for in pairs of marks, so a blank inside an override cuts
            // it: "K(4 )" gives "K(4", which addEntry() refuses as unclosed.
            qsizetype to = from;
            while (to < entries.size() && entries[to] != ',' && entries[to] != ' '
                   && entries[to] != '\t')
                ++to;
            const QByteArrayView token = entries.sliced(from, to - from);
            if (!token.isEmpty() && !file.addEntry(token, int(file.m_entities.size() - 1)))
                return fail(lineNumber, QStringLiteral("cannot read the entry '%1'.")
                                            .arg(QString::fromLatin1(token.toByteArray())));
            from = to + 1;
        }
        if (semicolon >= 0)
            inList = false;
    }
    // The error points to the entity line that opened the list, since the end of the text says
    // nothing about which list was left open.
    if (inList)
        return fail(listLine, QStringLiteral("the prefix list of %1 has no semicolon at its end.")
                                  .arg(file.m_entities.last().name));
    // An empty text has no lines, so the count of 0 is raised to 1 to keep error lines counted
    // from 1.
    if (file.m_entities.isEmpty())
        return fail(qMax(lineNumber, 1), QStringLiteral("the file names no entity."));
    return file;
}

// Reads the call up to the first character that cannot belong to one, then the overrides one after
// another until the token is used up. Nothing is stored until the whole token has been read, so a
// malformed one leaves the lists and hashes as they were.
bool CountryFile::addEntry(QByteArrayView token, int entity)
{
    Entry entry;
    entry.entity = entity;
    const bool whole = token.startsWith('=');
    qsizetype at = whole ? 1 : 0;
    while (at < token.size() && isCallCharacter(token[at]))
        ++at;
    const QString call =
        QString::fromLatin1(token.sliced(whole ? 1 : 0, at - (whole ? 1 : 0)).toByteArray());
    if (call.isEmpty())
        return false;
    entry.text = whole ? QLatin1Char('=') + call : call;

    // The overrides, each between its own pair of marks.
    while (at < token.size()) {
        const char open = token[at];
        const char close = open == '('   ? ')'
                           : open == '[' ? ']'
                           : open == '<' ? '>'
                           : open == '{' ? '}'
                           : open == '~' ? '~'
                                         : '\0';
        // The search begins after the opening mark because "~" opens and closes alike and would
        // otherwise find itself. An unknown mark has no closing one and gives -1, the same as an
        // unclosed override.
        const qsizetype end = close ? token.indexOf(close, at + 1) : -1;
        if (end < 0)
            return false;
        const QByteArrayView inside = token.sliced(at + 1, end - at - 1);
        at = end + 1;
        switch (open) {
        case '(':
            entry.cqZone = zone(inside, kLargestCqZone);
            // An unreadable value has to fail here: left empty, it would look like an entry
            // without this override and the entity's zone would be used. If a kind of override is
            // repeated, the last one counts, so "K(3)(4)" gives zone 4.
            if (!entry.cqZone)
                return false;
            break;
        case '[':
            entry.ituZone = zone(inside, kLargestItuZone);
            if (!entry.ituZone)
                return false;
            break;
        case '<': {
            // In "<40.5/74>" the slash divides latitude 40.5 from longitude 74. Both must be
            // readable, so an entry never overrides one without the other.
            const qsizetype slash = inside.indexOf('/');
            if (slash < 0)
                return false;
            entry.latitudeDeg = number(inside.first(slash), kPoleLatitudeDeg);
            entry.longitudeWestDeg = number(inside.sliced(slash + 1), kHalfTurnDeg);
            if (!entry.latitudeDeg || !entry.longitudeWestDeg)
                return false;
            break;
        }
        case '{':
            entry.continent = continent(inside);
            if (!entry.continent)
                return false;
            break;
        // Only "~" gets this far, as other unknown marks were refused above.
        default:
            entry.utcOffsetHours = number(inside, kLargestUtcOffsetHours);
            if (!entry.utcOffsetHours)
                return false;
            break;
        }
    }

    // A call listed twice keeps its first entry.
    QHash<QString, int> &index = whole ? m_wholeCalls : m_prefixes;
    if (!index.contains(call)) {
        // The size before the append is the position the entry is about to take.
        index.insert(call, int(m_entries.size()));
        m_entries.append(entry);
        if (!whole)
            m_longestPrefixChars = qMax(m_longestPrefixChars, call.size());
    }
    return true;
}

namespace {

// A country file of each path, once read: never removed, so that the
// references handed out stay good.
struct ReadFile {
    std::shared_ptr<const CountryFile> file;
    // Set once and not reset: when the read is done, the file pointer is set and is what ifRead()
    // finds.
    bool reading = false; // a worker thread is reading it
};

QMutex &readFilesMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, ReadFile> &readFiles()
{
    static QHash<QString, ReadFile> files;
    return files;
}

// An empty path and the default path written out become the same key, so they share one read.
QString fileName(const QString &path)
{
    return path.isEmpty() ? kDefaultCountryFile : path;
}

} // namespace

CountryFile CountryFile::read(const QString &name)
{
    CountryFile file;
    // As the settings, the accounts and the certificate are read: a FIFO or
    // a device is refused unopened, and nothing past the limit is read.
    const RegularFile raw = readRegularFile(name, kMaxFileBytes);
    if (raw.outcome == RegularFile::Outcome::TooLarge) {
        file.m_error = QStringLiteral("the country file %1 is too large to be one.").arg(name);
    } else if (raw.outcome != RegularFile::Outcome::Read) {
        file.m_error = QStringLiteral("cannot read the country file %1: %2").arg(name, raw.reason);
    } else {
        file = fromText(raw.bytes);
        if (!file.isValid())
            file.m_error =
                QStringLiteral("the country file %1 is damaged: %2").arg(name, file.m_error);
    }
    return file;
}

const CountryFile &CountryFile::cached(const QString &path)
{
    const QString name = fileName(path);
    {
        const QMutexLocker lock(&readFilesMutex());
        // A slot can exist without a file, because ifRead() adds it before the read has begun, so
        // finding the name is not enough.
        if (const auto known = readFiles().constFind(name);
            known != readFiles().cend() && known->file)
            return *known->file;
    }
    // Read with the lock let go, so that ifRead() never waits for a read.
    auto file = std::make_shared<const CountryFile>(read(name));
    const QMutexLocker lock(&readFilesMutex());
    ReadFile &kept = readFiles()[name];
    // Two threads may both have read the file while the lock was free. The first result stays and
    // the later one is dropped, since a reference to the first may already be in use.
    if (!kept.file)
        kept.file = std::move(file);
    // The reference is to the object the shared pointer owns, not to the slot, so it stays good
    // when the hash grows and moves its slots.
    return *kept.file;
}

std::shared_ptr<const CountryFile> CountryFile::ifRead(const QString &path)
{
    const QString name = fileName(path);
    const QMutexLocker lock(&readFilesMutex());
    ReadFile &kept = readFiles()[name];
    if (!kept.file && !kept.reading) {
        kept.reading = true;
        // The task runs on a pool thread and takes the name by value, as this call may have
        // returned by then. Its cached() waits for the mutex held here, then stores the result in
        // this same slot.
        QThreadPool::globalInstance()->start([name] { cached(name); });
    }
    return kept.file;
}

int CountryFile::longestPrefix(const QString &call) const
{
    // Starting at the longest prefix listed saves hopeless tries. With UA and UA9 in the file and
    // 3 characters the longest, UA9ABC is tried first as "UA9", which matches before "UA" is
    // reached.
    for (qsizetype chars = qMin(call.size(), m_longestPrefixChars); chars > 0; --chars) {
        if (const auto found = m_prefixes.constFind(call.first(chars)); found != m_prefixes.cend())
            return *found;
    }
    return -1;
}

CallEntity CountryFile::answer(int entryIndex) const
{
    // The position must come from one of this file's hashes; the -1 of longestPrefix() has to be
    // ruled out by the caller.
    const Entry &entry = m_entries[entryIndex];
    const Entity &entity = m_entities[entry.entity];
    CallEntity found;
    found.name = entity.name;
    found.primaryPrefix = entity.primaryPrefix;
    found.waedcOnly = entity.waedcOnly;
    // Each value falls back on its own: "AA0(4)[7]" under an entity with zones 5 and 8 gives 4 and
    // 7, but the entity's continent and position.
    found.cqZone = entry.cqZone.value_or(entity.cqZone);
    found.ituZone = entry.ituZone.value_or(entity.ituZone);
    found.continent = entry.continent.value_or(entity.continent);
    found.latitudeDeg = entry.latitudeDeg.value_or(entity.latitudeDeg);
    // The sign is turned after the choice, so it covers override and entity alike: 91.87 west
    // becomes -91.87.
    found.longitudeDeg = -entry.longitudeWestDeg.value_or(entity.longitudeWestDeg);
    found.utcOffsetHours = entry.utcOffsetHours.value_or(entity.utcOffsetHours);
    found.matched = entry.text;
    return found;
}

std::optional<CallEntity> CountryFile::lookup(const QString &call, QString *noEntity) const
{
    const auto none = [noEntity](const QString &why) -> std::optional<CallEntity> {
        // The reason is written only on failure; a successful lookup leaves the caller's string as
        // it was.
        if (noEntity)
            *noEntity = why;
        return std::nullopt;
    };
    const QString text = call.trimmed().toUpper();
    if (!isValid())
        return none(m_error);
    if (!isCallText(text))
        return none(QStringLiteral("'%1' is not a call sign.").arg(call.trimmed()));
    const QString unknown = QStringLiteral("no entity for %1 in the country file.").arg(text);

    // This comes before any splitting, so a listed "=N2NL/MM" gets its answer instead of being
    // turned away as maritime mobile.
    if (const auto whole = m_wholeCalls.constFind(text); whole != m_wholeCalls.cend())
        return answer(*whole);
    QStringList parts = text.split(QLatin1Char('/'));
    // A slash at either end or two in a row, as in "W1ABC//P", leaves an empty part.
    if (parts.contains(QString()))
        return none(QStringLiteral("'%1' is not a call sign.").arg(text));
    // Suffixes come off from the right and the last remaining part is never dropped, so a lone "M"
    // is still looked up as a prefix.
    while (parts.size() > 1) {
        if (parts.last() == kMaritimeMobile)
            return none(QStringLiteral("%1 is maritime mobile, at sea in no entity.").arg(text));
        if (parts.last() == kAeronauticalMobile)
            return none(
                QStringLiteral("%1 is aeronautical mobile, in the air in no entity.").arg(text));
        if (!kManner.contains(parts.last()))
            break;
        parts.removeLast();
        if (const auto whole = m_wholeCalls.constFind(parts.join(QLatin1Char('/')));
            whole != m_wholeCalls.cend())
            return answer(*whole);
    }

    QString where;
    if (parts.size() == 1) {
        where = parts[0];
    } else if (parts.size() == 2) {
        const QString &first = parts[0];
        const QString &second = parts[1];
        // The digit must be tested before the lengths are compared, or the "4" of W1ABC/4 would be
        // taken for the prefix as the shorter part.
        if (second.size() == 1 && second[0].isDigit())
            where = inCallArea(first, second[0]);
        else
            where = second.size() < first.size() ? second : first;
    } else {
        // Three parts left after the suffixes are gone, as in DL/W1ABC/4, are refused rather than
        // guessed at.
        return none(QStringLiteral("'%1' has more parts than a call sign.").arg(text));
    }
    const int entry = longestPrefix(where);
    if (entry < 0)
        return none(unknown);
    return answer(entry);
}
