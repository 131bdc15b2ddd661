#include "network/rotorpacket.h"

#include "geometry/azimuth.h"
#include "geometry/locator.h"
#include "network/rotctlprotocol.h"

#include <QHash>
#include <QXmlStreamReader>

#include <cmath>
#include <optional>

namespace vurn {

namespace {

// N1MM reads a rotor's position in tenths of a degree.
constexpr double kTenthsPerDegree = 10.0;
constexpr long long kTenthsPerCircle = 3600;

// Reads the element `group` the reader stands at, up to its end tag: either
// text alone (kept under `group`) or text-only fields (kept under
// "group/name", and `group` kept empty). False for anything else.
bool readGroup(QXmlStreamReader &xml, const QString &group, QHash<QString, QString> &found)
{
    QString text;
    bool hasFields = false;
    while (xml.readNext() != QXmlStreamReader::EndElement && !xml.hasError()) {
        if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isStartElement()) {
            hasFields = true;
            const QString name = group + QLatin1Char('/') + xml.name().toString();
            const QString field = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            if (xml.hasError())
                return false;
            found.insert(name, field.trimmed());
        }
        // Comments and processing instructions are passed over.
    }
    if (xml.hasError() || (hasFields && !text.trimmed().isEmpty()))
        return false;
    found.insert(group, text.trimmed());
    return true;
}

// The root element's fields by name, each the text it holds, and the
// root's own text under an empty name when it holds text instead of fields;
// nothing when the datagram is not one root element `root` holding text or
// text-only fields (and a `group` element, when named, holding text or
// text-only fields: see readGroup()).
std::optional<QHash<QString, QString>> fields(const QByteArray &datagram, QLatin1StringView root,
                                              QLatin1StringView group = {})
{
    if (datagram.size() > kMaxRotorDatagramBytes)
        return std::nullopt;
    QXmlStreamReader xml(datagram);
    if (!xml.readNextStartElement() || xml.name() != root)
        return std::nullopt;
    QHash<QString, QString> found;
    QString text;
    while (xml.readNext() != QXmlStreamReader::EndElement && !xml.hasError()) {
        if (xml.isCharacters()) {
            text += xml.text();
            continue;
        }
        // Comments and processing instructions are passed over.
        if (!xml.isStartElement())
            continue;
        const QString name = xml.name().toString();
        if (!group.isEmpty() && name == group) {
            if (!readGroup(xml, name, found))
                return std::nullopt;
            continue;
        }
        const QString field = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml.hasError())
            return std::nullopt;
        found.insert(name, field.trimmed());
    }
    if (xml.hasError())
        return std::nullopt;
    text = text.trimmed();
    if (!text.isEmpty()) {
        if (!found.isEmpty())
            return std::nullopt;
        found.insert(QString(), text);
    }
    // Nothing but white space, comments and processing instructions may follow.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() || (xml.isCharacters() && !xml.isWhitespace()))
            return std::nullopt;
    }
    if (xml.hasError())
        return std::nullopt;
    return found;
}

std::optional<double> number(const QString &text)
{
    double value = 0;
    const QByteArray bytes = text.toLatin1();
    if (!ParseDecimal(std::string_view(bytes.constData(), std::size_t(bytes.size())), value))
        return std::nullopt;
    return value;
}

// Whole degrees in 0..359.
double wrapped(double azimuthDeg)
{
    return vurn::WrapAzimuth(std::round(azimuthDeg)) + 0.0; // no negative zero
}

// What is told of a position that is no number: north.
double orNorth(double azimuthDeg)
{
    return std::isfinite(azimuthDeg) ? azimuthDeg : 0.0;
}

RotorPacket packet(RotorPacket::Kind kind)
{
    RotorPacket packet;
    packet.kind = kind;
    return packet;
}

RotorPacket turn(double azimuthDeg)
{
    RotorPacket turn = packet(RotorPacket::Kind::Turn);
    turn.azimuthDeg = wrapped(azimuthDeg);
    return turn;
}

} // namespace

RotorPacket ParseN1mmRotorPacket(const QByteArray &datagram)
{
    const auto found = fields(datagram, QLatin1StringView("N1MMRotor"), QLatin1StringView("stop"));
    if (!found)
        return packet(RotorPacket::Kind::Malformed);
    if (const auto stop = found->constFind(QStringLiteral("stop")); stop != found->cend()) {
        // <stop>NAME</stop>, or the name and band in <stop><rotor>NAME</rotor>...</stop>.
        RotorPacket request = packet(RotorPacket::Kind::Stop);
        request.rotor = stop->isEmpty() ? found->value(QStringLiteral("stop/rotor")) : *stop;
        request.band = found->value(QStringLiteral("stop/freqband"));
        return request;
    }
    RotorPacket request = packet(RotorPacket::Kind::Ignored);
    const auto goazi = found->constFind(QStringLiteral("goazi"));
    if (goazi != found->cend()) {
        const std::optional<double> azimuth = number(*goazi);
        std::optional<double> offset = 0.0;
        if (const auto text = found->constFind(QStringLiteral("offset")); text != found->cend())
            offset = number(*text);
        const QString bidirectional =
            found->value(QStringLiteral("bidirectional"), QStringLiteral("0"));
        if (!azimuth || !offset || !std::isfinite(*azimuth + *offset)
            || (bidirectional != QLatin1String("0") && bidirectional != QLatin1String("1")))
            return packet(RotorPacket::Kind::Malformed);
        request = turn(*azimuth + *offset);
        request.bothWays = bidirectional == QLatin1String("1");
    }
    request.rotor = found->value(QStringLiteral("rotor"));
    request.band = found->value(QStringLiteral("freqband"));
    return request;
}

RotorPacket ParsePstRotorPacket(const QByteArray &datagram)
{
    const auto found = fields(datagram, QLatin1StringView("PST"));
    if (!found)
        return packet(RotorPacket::Kind::Malformed);
    // A question is the root's own text.
    if (const auto question = found->constFind(QString()); question != found->cend()) {
        if (*question == QLatin1String("AZ?"))
            return packet(RotorPacket::Kind::AskAzimuth);
        if (*question == QLatin1String("EL?"))
            return packet(RotorPacket::Kind::AskElevation);
        return packet(RotorPacket::Kind::Ignored);
    }
    if (found->value(QStringLiteral("STOP")) == QLatin1String("1"))
        return packet(RotorPacket::Kind::Stop);
    if (found->value(QStringLiteral("PARK")) == QLatin1String("1"))
        return packet(RotorPacket::Kind::Park);
    std::optional<double> elevationDeg;
    if (const auto text = found->constFind(QStringLiteral("ELEVATION")); text != found->cend()) {
        elevationDeg = number(*text);
        if (!elevationDeg || !std::isfinite(*elevationDeg))
            return packet(RotorPacket::Kind::Malformed);
        *elevationDeg = std::round(*elevationDeg) + 0.0; // no negative zero
    }
    if (const auto text = found->constFind(QStringLiteral("AZIMUTH")); text != found->cend()) {
        const std::optional<double> azimuth = number(*text);
        if (!azimuth)
            return packet(RotorPacket::Kind::Malformed);
        RotorPacket request = turn(*azimuth);
        request.elevationDeg = elevationDeg;
        return request;
    }
    if (elevationDeg) {
        RotorPacket request = packet(RotorPacket::Kind::Elevate);
        request.elevationDeg = elevationDeg;
        return request;
    }
    if (const auto locator = found->constFind(QStringLiteral("QRA")); locator != found->cend()) {
        // Only a real Maidenhead locator aims anything.
        if (!vurn::StrictLocator(locator->toStdString()))
            return packet(RotorPacket::Kind::Malformed);
        RotorPacket request = packet(RotorPacket::Kind::TurnToLocator);
        request.locator = *locator;
        return request;
    }
    return packet(RotorPacket::Kind::Ignored);
}

QByteArray FormatN1mmRotorStatus(const QString &name, double azimuthDeg)
{
    // Tenths of a degree, rounded, wrapped into 0..3599.
    const double withinCircle = std::fmod(orNorth(azimuthDeg), kFullTurnDeg);
    auto tenths = std::llround(withinCircle * kTenthsPerDegree) % kTenthsPerCircle;
    if (tenths < 0)
        tenths += kTenthsPerCircle;
    return name.toUtf8() + " @ " + QByteArray::number(tenths);
}

QByteArray FormatPstAzimuth(double azimuthDeg)
{
    return "AZ:" + QByteArray::number(qint64(wrapped(orNorth(azimuthDeg))));
}

QByteArray FormatPstElevation(double elevationDeg)
{
    return "EL:"
           + QByteArray::number(
               qint64(std::round(std::isfinite(elevationDeg) ? elevationDeg : 0.0)));
}

} // namespace vurn
