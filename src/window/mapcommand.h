#pragma once

// `vurn --map FROM TO --output FILE [--size PIXELS] [--scale FACTOR]
// [--units km|mi] [--time YYYY-MM-DDTHH:MM:SSZ]`: the great-circle map as a PNG file, or on
// standard output, without a display or a serial port. It lives in a
// module of its own, which carries Qt Gui and GeographicLib, never Qt
// Widgets; the program itself loads none of them.

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>
#include <QString>

// Exit statuses of the rendering.
constexpr int kMapWritten = 0;
constexpr int kMapFailed = 1; // a locator was rejected, or the file could not be written

// Picture sizes the map accepts, in pixels a side.
constexpr int kMapSmallestPx = 100; // room for the disc inside its compass labels
constexpr int kMapLargestPx = 8192; // 256 MiB of pixels while drawing
constexpr int kMapDefaultPx = 800;
// Pixels of the picture to one of the screen it is shown on (a phone's
// device pixel ratio): the text and lines are those of a map of the size
// divided by it, drawn that much finer.
constexpr double kMapLargestScale = 4.0;

// What `vurn --map` is asked for, as the command line gives it.
struct MapCommand {
    QByteArray from; // the two typed locators, UTF-8
    QByteArray to;
    QByteArray output; // a path in the local 8-bit encoding, or "-" for standard output
    int sizePx = kMapDefaultPx;
    double scale = 1.0; // 1 to kMapLargestScale, leaving sizePx / scale at least kMapSmallestPx
    bool kilometres = false; // range rings and distances in km, not statute miles
    QDateTime time;          // the moment whose night is shaded; invalid for now
};

// The moment --time names: exactly YYYY-MM-DDTHH:MM:SSZ, a real date and
// time in UTC; invalid for anything else.
inline QDateTime ParseMapTime(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!form.match(text).hasMatch())
        return {};
    return QDateTime::fromString(text, Qt::ISODate);
}

// Signature of the module's entry point vurnRenderMap: checks the two typed
// locators as Calculate does, and writes the map centred on FROM, with the
// path to TO, as a square PNG of `sizePx` pixels a side
// (kMapSmallestPx..kMapLargestPx) to `output`. A regular file (or a new one)
// is replaced whole; an existing pipe or character device is written
// through and stays what it is, and so does a socket, which cannot be
// opened; a folder or a block device is refused. Rejected locators: each complaint on its own line
// to standard error, and no file. An unwritable output: one line saying why, and the file as it
// was. Returns kMapFailed; once the map is written it ends the process with kMapWritten instead of
// returning.
using VurnRenderMapFunction = int (*)(const MapCommand &command);
