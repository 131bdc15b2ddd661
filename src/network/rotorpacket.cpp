#include "network/rotorpacket.h"

#include "network/rotctlprotocol.h"

#include <QHash>
#include <QXmlStreamReader>

#include <cmath>
#include <optional>

namespace vurn {

namespace {

constexpr double kFullCircleDeg = 360.0;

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

// The root element's fields by name, each the text it holds; nothing when
// the datagram is not one root element `root` holding text-only fields (and
// a `group` element, when named, holding text or text-only fields: see
// readGroup()).
std::optional<QHash<QString, QString>> fields(const QByteArray &datagram, QLatin1StringView root,
                                              QLatin1StringView group = {})
{
    if (datagram.size() > kMaxRotorDatagramBytes)
        return std::nullopt;
    QXmlStreamReader xml(datagram);
    if (!xml.readNextStartElement() || xml.name() != root)
        return std::nullopt;
    QHash<QString, QString> found;
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        if (!group.isEmpty() && name == group) {
            if (!readGroup(xml, name, found))
                return std::nullopt;
            continue;
        }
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
    const auto found = fields(datagram, QLatin1StringView("N1MMRotor"), QLatin1StringView("stop"));
    if (!found)
        return malformed();
    if (const auto stop = found->constFind(QStringLiteral("stop")); stop != found->cend()) {
        // <stop>NAME</stop>, or the name in <stop><rotor>NAME</rotor>...</stop>.
        const QString rotor = stop->isEmpty() ? found->value(QStringLiteral("stop/rotor")) : *stop;
        return {RotorPacket::Kind::Stop, 0.0, rotor};
    }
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
