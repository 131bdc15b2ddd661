#pragma once

// The DXCC entity a call sign is operated from, after the AD1C country file
// ("cty.dat", from country-files.com; Debian ships it in the hamradio-files
// package). VURN reads it to aim at a call: the entity's latitude and
// longitude are the far end of the path.
//
// The file is plain text. Each entity is an entity line and a prefix list:
//
//   United States of America: 05:  08:  NA:   37.60:    91.87:     5.0:  K:
//       AA,AB,K,N,W,=N2NL/MM(7),AA0(4)[7],=AD1C(4)[7];
//
// The entity line holds eight fields, each ended by a colon: the name, the
// CQ zone, the ITU zone, the continent (AF AN AS EU NA OC SA), the latitude
// in degrees (positive north), the longitude in degrees (positive WEST, the
// opposite of the usual sign), the local time's offset from UTC in hours,
// and the primary prefix; a "*" before that prefix marks an entity that
// counts only for the DARC WAEDC list (Sicily, Shetland), kept here because
// its point is where such a station is.
//
// The prefix list follows on one or more lines, its entries separated by
// commas (line ends separate them too), ended by a semicolon. An entry is a
// prefix that every call starting with it belongs to, or, after "=", one
// whole call. Either may carry overrides of the entity's values for the
// calls it matches, in any order:
//   (5)        CQ zone          [8]       ITU zone
//   <40.5/74>  latitude/longitude, the longitude positive west as above
//   {NA}       continent        ~-5.0~    offset from UTC
//
// A damaged file (a field that is no number, an unclosed list, an unknown
// override) is rejected whole, with the number of its first bad line.

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Where Debian's hamradio-files package puts the country file.
inline const QString kDefaultCountryFile = QStringLiteral("/usr/share/hamradio-files/cty.dat");

// What the country file says of the place a call is operated from: its
// entity, with the overrides of the entry that matched applied.
struct CallEntity {
    QString name;           // "United States of America"
    QString primaryPrefix;  // "K", "GM/s": the file's label of the entity
    bool waedcOnly = false; // counted only for DARC's WAEDC list
    int cqZone = 0;
    int ituZone = 0;
    QString continent;         // AF, AN, AS, EU, NA, OC or SA
    double latitudeDeg = 0.0;  // north positive
    double longitudeDeg = 0.0; // EAST positive: the file's sign turned round
    double utcOffsetHours = 0.0;
    QString matched; // the entry that matched, as written: "=AD1C", "KH6"
};

class CountryFile
{
public:
    // The file parsed from its text; see isValid().
    static CountryFile fromText(QByteArrayView text);
    // The file at `path` (kDefaultCountryFile when empty), read and parsed
    // the first time it is asked for and kept for the life of the program:
    // every later call with the same path answers at once with the same
    // file, or the same error. Safe from any thread. The file is read as
    // the settings are (readRegularFile(): a regular file only, opened
    // without blocking, at most 16 MiB): a FIFO or a device is an error,
    // never waited on. Reading it takes a while: never call this on the
    // thread that carries Stop, which ifRead() is for.
    static const CountryFile &cached(const QString &path);
    // The same file, if it has been read; nothing while it is being read on
    // a worker thread of its own, which the first call starts. Never waits.
    static std::shared_ptr<const CountryFile> ifRead(const QString &path);

    // Whether the file was read and parsed; otherwise it matches nothing.
    bool isValid() const { return m_error.isEmpty(); }
    // Why it was not: "line 12: …", or "cannot read …"; empty when valid.
    QString errorString() const { return m_error; }
    // The line (from 1) the parse stopped at; 0 when valid or unread.
    int errorLine() const { return m_errorLine; }
    qsizetype entityCount() const { return m_entities.size(); }

    // The entity `call` is operated from, typed in either case:
    //  1. a whole call the file lists ("=9M6/LA6VM", "=N2NL/MM") is that;
    //  2. /P, /M, /A, /QRP and /QRPP at the end say how, not where, and are
    //     dropped (a whole call the file lists without them still wins);
    //     /MM (maritime mobile) and /AM (aeronautical mobile) are at sea or
    //     in the air, in no entity;
    //  3. CALL/DIGIT moves the call to another call area: W1ABC/4 is looked
    //     up as W4ABC and UA9ABC/3 as UA3ABC (European Russia), as loggers
    //     and the prefix rules of contests read it;
    //  4. PREFIX/CALL and CALL/PREFIX are operated where the prefix says
    //     (DL/W1ABC, W1ABC/VE3); the shorter part is the prefix, the first
    //     one when both are as long (the form licences abroad prescribe);
    //  5. otherwise the longest prefix of the file the call starts with.
    // Nothing when no entity fits, with the reason in `noEntity`.
    std::optional<CallEntity> lookup(const QString &call, QString *noEntity = nullptr) const;

private:
    // The file named `name` read and parsed, or its error.
    static CountryFile read(const QString &name);

    struct Entity {
        QString name;
        QString primaryPrefix;
        bool waedcOnly = false;
        int cqZone = 0;
        int ituZone = 0;
        QString continent;
        double latitudeDeg = 0.0;
        double longitudeWestDeg = 0.0; // as the file has it
        double utcOffsetHours = 0.0;
    };
    // One entry of a prefix list, with its overrides.
    struct Entry {
        int entity = 0;
        QString text; // as written, "=" and all, without the overrides
        std::optional<int> cqZone;
        std::optional<int> ituZone;
        std::optional<QString> continent;
        std::optional<double> latitudeDeg;
        std::optional<double> longitudeWestDeg;
        std::optional<double> utcOffsetHours;
    };

    // Reads one entry; false when it is malformed.
    bool addEntry(QByteArrayView token, int entity);
    CallEntity answer(int entry) const;
    // The entry of the longest prefix `call` starts with; -1 for none.
    int longestPrefix(const QString &call) const;

    QList<Entity> m_entities;
    QList<Entry> m_entries;
    QHash<QString, int> m_prefixes;   // prefix -> entry
    QHash<QString, int> m_wholeCalls; // whole call -> entry
    qsizetype m_longestPrefixChars = 0;
    QString m_error;
    int m_errorLine = 0;
};
