#pragma once

// The web page's TLS certificate and key: the operator's own pair, or a
// self-signed one made on first use and kept in the settings folder
// (web-certificate.pem, and web-key.pem with mode 0600), so that browsers
// that were told to trust it keep trusting it.

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

struct WebCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QString report;    // why there is no pair; empty when there is one
    bool made = false; // the self-signed pair was made just now
};

// The pair in `certificateFile` and `keyFile`; both empty: the self-signed
// pair in `folder`, made there when it is missing or does not name each of
// `names` (host names and IP addresses the page is served as), so that a
// browser's warning about it is only the one every self-signed certificate
// gets. A key that is not the certificate's is refused with a report naming
// both files: no handshake could succeed with it.
WebCertificate loadWebCertificate(const QString &certificateFile, const QString &keyFile,
                                  const QString &folder, const QStringList &names);

// The certificate's SHA-256 fingerprint as browsers show it: AB:CD:…
QString fingerprint(const QSslCertificate &certificate);
