#pragma once

// The names the web page is served as, against a request's Host header.
//
// A page of another site can have its own host name resolve to this
// station's address (DNS rebinding): the browser then sends that page's
// requests here, Origin and Host both naming the other site, so the Origin
// check passes. Only the Host header tells them apart. A request is
// answered only when its Host (RFC 9110 7.2: a name or IP literal, IPv6 in
// brackets, an optional :port, compared without regard to case) names
//   - the address the connection came in on,
//   - localhost, when that address is a loopback one,
//   - or one of the names the user gave ([web] hosts=).
// The port is not compared: a forwarded port may differ from the one served.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>

class HostCheck
{
public:
    explicit HostCheck(const QStringList &names = {});

    // Whether a request with this Host header, on a connection to `local`,
    // is for this page.
    bool accepts(const QByteArray &host, const QHostAddress &local) const;

private:
    QStringList m_names; // lower case, no trailing dot
    QList<QHostAddress> m_addresses;
};
