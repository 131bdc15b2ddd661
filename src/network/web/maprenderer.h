#pragma once

// The web page's map, GET /api/map.png?size=N[&scale=S][&units=km|mi]: the
// great-circle map from the station's locator to the last one aimed at, N
// pixels a side, as a PNG, laid out for a screen of S of its pixels to one
// of the page's (the device pixel ratio), so that its text reads as on a
// map of N/S pixels.
//
// The query: size, digits only, kMapSmallestPx to kMapLargestPx; scale 1
// to kMapLargestScale with at most two decimals (1 without one), leaving
// N/S at least kMapSmallestPx; units km or mi (mi without one); each at
// most once. Anything else in it is no concern of the map's. What is wrong
// with it is answered 400 (readQuery()).
//
// The map is drawn by the program itself in a child process (vurn --map),
// so that the station never loads Qt's GUI library: one child at a time,
// given only checked values as an argument list, options first and the
// locators after "--":
//   vurn --map --size N [--scale S] --units km|mi --time YYYY-MM-DDTHH:MM:SSZ
//        --output - -- FROM TO
// (--scale where S is not 1).
// Its standard output is the map: a PNG of at most kMaxMapBytes, with exit
// status 0; anything else, or a child still drawing after kMapTimeout
// (killed), is no map. A request for the map being drawn waits for it; one
// for another map meanwhile is refused (draw() returns false). The last map
// is kept for the minute it shows (the night shaded is that minute's).
//
// The renderer owns the child (its child, while it draws), what it wrote and
// the map kept.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class QProcess;
class QUrlQuery;

class MapRenderer : public QObject
{
    Q_OBJECT

public:
    // The map's side, pixels: the bounds vurn --map takes (kMapSmallestPx
    // and kMapLargestPx in window/mapcommand.h, the program's header, which
    // the network module does not include; the tests check they agree).
    static constexpr int kMapSmallestPx = 100;
    static constexpr int kMapLargestPx = 8192;
    static constexpr int kMapLargestScale = 4;
    // A child drawing the map for longer is killed, and the map not drawn.
    static constexpr std::chrono::seconds kMapTimeout{10};
    // More output than this is no map of ours: the child is killed.
    static constexpr qint64 kMaxMapBytes = 64 * 1024 * 1024;

    // What one map shows: its request, its locators and the minute of its
    // night; the map kept and the child are keyed by it.
    struct Key {
        int sizePx = 0;
        QString units;
        QString from;
        QString to;
        qint64 minute = 0;
        int scalePercent = 100; // the scale, in hundredths
        bool operator==(const Key &other) const
        {
            return sizePx == other.sizePx && units == other.units && from == other.from
                   && to == other.to && minute == other.minute
                   && scalePercent == other.scalePercent;
        }
    };
    // What came of a map asked for: the PNG, or none and why (a text for
    // the page).
    using Done = std::function<void(const QByteArray &png, const QString &why)>;

    explicit MapRenderer(QObject *parent = nullptr);
    ~MapRenderer() override;

    // The program that draws the map (vurn --map); this program by default.
    void setProgram(const QString &path);

    // Reads a request's query into `key`'s size and units. Returns what is
    // wrong with it, or an empty text.
    static QString readQuery(const QUrlQuery &query, Key *key);

    // The map of `key` to `done`: at once when it is the one kept, else when
    // the child drawing it ends (one is started unless it runs already).
    // False, and `done` never called, while a child draws another map.
    bool draw(const Key &key, Done done);

private:
    void start(const Key &key);
    // The child ended, or never started: its map to everyone waiting, or
    // why not.
    void finish(bool drawn);

    QString m_program;
    QProcess *m_child = nullptr; // a child of this, while it draws
    Key m_childKey;
    QByteArray m_output;
    bool m_timedOut = false;
    QTimer m_timer;
    QList<Done> m_waiters; // those waiting for the child's map
    Key m_keptKey;
    QByteArray m_kept;
};
