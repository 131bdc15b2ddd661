#pragma once

// The settings file's sections and keys ("section/name", as the INI reader
// and writer name them), each named once for the reader, the writer, the
// checks and the command line that overrides them.

#include <QString>

namespace SettingsKeys {

// The first rotor's section; the others are rotator2 … rotator8.
inline const QString kFirstRotorSection = QStringLiteral("rotator");
inline const QString kSpeedKey = QStringLiteral("rotator/speed");
inline const QString kModelKey = QStringLiteral("rotator/model");
inline const QString kHeadingKey = QStringLiteral("rotator/heading");

inline const QString kLocatorKey = QStringLiteral("station/locator");
inline const QString kCountryFileKey = QStringLiteral("station/countryFile");

inline const QString kNetworkSection = QStringLiteral("network");
inline const QString kListenKey = QStringLiteral("network/listen");
inline const QString kUdpKey = QStringLiteral("network/udp");
inline const QString kUdpRotorKey = QStringLiteral("network/udpRotor");
inline const QString kUdpAddressKey = QStringLiteral("network/udpAddress");
inline const QString kN1mmStatusKey = QStringLiteral("network/n1mmStatus");
inline const QString kN1mmPortKey = QStringLiteral("network/n1mmPort");
inline const QString kPstPortKey = QStringLiteral("network/pstPort");

inline const QString kWsjtxListenKey = QStringLiteral("wsjtx/listen");
inline const QString kWsjtxFollowKey = QStringLiteral("wsjtx/follow");

inline const QString kPresetsSection = QStringLiteral("presets");

inline const QString kWebListenKey = QStringLiteral("web/listen");
inline const QString kWebCertificateKey = QStringLiteral("web/certificate");
inline const QString kWebKeyKey = QStringLiteral("web/key");
inline const QString kWebControlIdleKey = QStringLiteral("web/controlIdle");
inline const QString kWebHostsKey = QStringLiteral("web/hosts");

inline const QString kMqttSection = QStringLiteral("mqtt");
inline const QString kMqttBrokerKey = QStringLiteral("mqtt/broker");

// The map window's section: units and geometry.
inline const QString kMapSection = QStringLiteral("map");

// The section of rotor `index`: rotator, rotator2 … rotator8.
inline QString rotorSection(int index)
{
    return index == 0 ? kFirstRotorSection : kFirstRotorSection + QString::number(index + 1);
}

// "section/name".
inline QString keyIn(const QString &section, const QString &name)
{
    return section + QLatin1Char('/') + name;
}

} // namespace SettingsKeys
