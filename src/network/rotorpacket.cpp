#include "network/rotorpacket.h"

#include "network/rotctlprotocol.h"

#include <QHash>
#include <QXmlStreamReader>

#include <cmath>
#include <optional>

namespace vurn {

namespace {

constexpr double kFullCircleDeg = 360.0;

// The root element's fields by name, each the text it holds; nothing when
// the datagram is not one root element `root` holding text-only fields.
std::optional<QHash<QString, QString>> fields(const QByteArray &datagram, QLatin1StringView root)
{
    if (datagram.size() > kMaxRotorDatagramBytes)
        return std::nullopt;
    QXmlStreamReader xml(datagram);
    if (!xml.readNextStartElement() || xml.name() != root)
        return std::nullopt;
    QHash<QString, QString> found;
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml.hasError())
            return std::nullopt;
        found.insert(name, text.trimmed());
    }
    if (xml.hasError())
        return std::nullopt;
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
    double degrees = std::fmod(std::round(azimuthDeg), kFullCircleDeg);
    if (degrees < 0)
        degrees += kFullCircleDeg;
    return degrees + 0.0; // no negative zero
}

RotorPacket malformed()
{
    return {};
}

RotorPacket turn(double azimuthDeg, const QString &rotor = {})
{
    return {RotorPacket::Kind::Turn, wrapped(azimuthDeg), rotor};
}

} // namespace

RotorPacket ParseN1mmRotorPacket(const QByteArray &datagram)
{
    const auto found = fields(datagram, QLatin1StringView("N1MMRotor"));
    if (!found)
        return malformed();
    if (const auto stop = found->constFind(QStringLiteral("stop")); stop != found->cend())
        return {RotorPacket::Kind::Stop, 0.0, *stop};
    const auto goazi = found->constFind(QStringLiteral("goazi"));
    if (goazi == found->cend())
        return {RotorPacket::Kind::Ignored, 0.0, found->value(QStringLiteral("rotor"))};
    const std::optional<double> azimuth = number(*goazi);
    std::optional<double> offset = 0.0;
    if (const auto text = found->constFind(QStringLiteral("offset")); text != found->cend())
        offset = number(*text);
    if (!azimuth || !offset || !std::isfinite(*azimuth + *offset))
        return malformed();
    return turn(*azimuth + *offset, found->value(QStringLiteral("rotor")));
}

RotorPacket ParsePstRotorPacket(const QByteArray &datagram)
{
    const auto found = fields(datagram, QLatin1StringView("PST"));
    if (!found)
        return malformed();
    if (found->value(QStringLiteral("STOP")) == QLatin1String("1"))
        return {RotorPacket::Kind::Stop, 0.0, {}};
    const auto text = found->constFind(QStringLiteral("AZIMUTH"));
    if (text == found->cend())
        return {RotorPacket::Kind::Ignored, 0.0, {}};
    const std::optional<double> azimuth = number(*text);
    if (!azimuth)
        return malformed();
    return turn(*azimuth);
}

} // namespace vurn
