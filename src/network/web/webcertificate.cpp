/*
 * Loads the web page's certificate and private key, making a self-signed pair when no files are
 * configured and the stored pair is incomplete or lacks a wanted name. loadWebCertificate() reads
 * both files, may replace them with what makeSelfSigned() returns, and then puts either kind of
 * pair through the same checks: a certificate is found, a key is found, and belongTogether()
 * confirms that they match. The first failure ends the load with its text in the report. OpenSSL
 * makes and compares the pair, while Qt's classes carry the result.
 */
#include "network/web/webcertificate.h"

#include "network/web/privatefile.h"
#include "station/regularfile.h"

#include <QDir>
#include <QHostAddress>
#include <QHostInfo>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const QString kCertificateName = QStringLiteral("web-certificate.pem");
const QString kKeyName = QStringLiteral("web-key.pem");
// Long enough that a shack computer never sees it run out.
constexpr long kValiditySeconds = 10L * 365 * 24 * 3600;
// 128 bits are 16 bytes, within the 20 that X.509 allows a serial number.
constexpr int kSerialBits = 128;

// The free function is part of the type, so the pointers below stay as small as plain ones. It
// must return void, which is why Memory uses BIO_free_all(): BIO_free() returns an int.
template <class T, void (*Free)(T *)>
struct OpenSslFree {
    void operator()(T *object) const { Free(object); }
};
using Key = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, OpenSslFree<X509, X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION, X509_EXTENSION_free>>;
using Number = std::unique_ptr<BIGNUM, OpenSslFree<BIGNUM, BN_free>>;
using Memory = std::unique_ptr<BIO, OpenSslFree<BIO, BIO_free_all>>;

// `writeTo` must return 1 for success, as OpenSSL's PEM writers do; anything else gives an empty
// text.
QByteArray pemOf(const std::function<int(BIO *)> &writeTo)
{
    Memory memory(BIO_new(BIO_s_mem()));
    if (!memory || writeTo(memory.get()) != 1)
        return {};
    char *data = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &data);
    // A copy, because `data` points into the memory BIO, which is freed on return.
    return QByteArray(data, qsizetype(size));
}

// ": why", when a file was not read; empty when it was read and is no PEM.
QString reasonText(const RegularFile &file)
{
    return file.reason.isEmpty() ? QString() : QStringLiteral(": ") + file.reason;
}

// The subjectAltName entry of a host name or IP address.
QByteArray alternativeName(const QString &name)
{
    const QHostAddress address(name);
    return address.isNull() ? "DNS:" + name.toLatin1() : "IP:" + address.toString().toLatin1();
}

// Whether `certificate` names each of `names` in its subjectAltName.
bool namesAll(const QSslCertificate &certificate, const QStringList &names)
{
    const auto alternatives = certificate.subjectAlternativeNames();
    const QStringList dnsNames = alternatives.values(QSsl::DnsEntry);
    const QStringList addresses = alternatives.values(QSsl::IpAddressEntry);
    // True for an empty `names`, so without wanted names a stored certificate is not replaced on
    // their account.
    return std::all_of(names.begin(), names.end(), [&](const QString &name) {
        const QHostAddress address(name);
        if (address.isNull())
            return dnsNames.contains(name, Qt::CaseInsensitive);
        // Compared as parsed addresses, not as texts, so that "::1" and "0:0:0:0:0:0:0:1" are the
        // same.
        return std::any_of(addresses.begin(), addresses.end(),
                           [&](const QString &named) { return QHostAddress(named) == address; });
    });
}

// Whether `keyPem` is the private key of the first certificate in
// `certificatePem`: the public key the certificate carries is the key's.
bool belongTogether(const QByteArray &certificatePem, const QByteArray &keyPem)
{
    // These BIOs read the byte arrays in place without copying, so both arrays must outlive them.
    Memory certificateText(BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size())));
    Memory keyText(BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())));
    if (!certificateText || !keyText)
        return false;
    // A key behind a passphrase is not asked for one (on the terminal,
    // OpenSSL's default): it is no key the server could use either.
    pem_password_cb *noPassphrase = [](char *, int, int, void *) { return 0; };
    const Certificate certificate(
        PEM_read_bio_X509(certificateText.get(), nullptr, noPassphrase, nullptr));
    const Key key(PEM_read_bio_PrivateKey(keyText.get(), nullptr, noPassphrase, nullptr));
    return certificate && key && X509_check_private_key(certificate.get(), key.get()) == 1;
}

// A P-256 key and a certificate for it, signed by itself, naming this
// computer, the loopback addresses and `names`; PEM texts, or empty ones.
std::pair<QByteArray, QByteArray> makeSelfSigned(const QStringList &names)
{
    Key key(EVP_EC_gen("P-256"));
    Certificate certificate(X509_new());
    Number serial(BN_new());
    if (!key || !certificate || !serial
        || !BN_rand(serial.get(), kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY))
        return {};
    X509 *x509 = certificate.get();
    QStringList alternatives = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
                                QStringLiteral("::1")};
    if (const QString host = QHostInfo::localHostName(); !host.isEmpty())
        alternatives << host;
    // Names already listed are left out whatever their case, so "LOCALHOST" adds no second entry.
    for (const QString &name : names) {
        if (!alternatives.contains(name, Qt::CaseInsensitive))
            alternatives << name;
    }
    QByteArrayList entries;
    for (const QString &name : alternatives)
        entries << alternativeName(name);
    const QByteArray altNames = entries.join(',');
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as both issuer and subject, since it signs itself.
    X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
    // This name belongs to the certificate and is changed in place; it must not be freed here.
    X509_NAME *name = X509_get_subject_name(x509);
    // Versions count from 0, so 2 means X.509 v3, the one that may carry extensions. The chain
    // stops at the first step that fails, and the issuer is set last because it copies the
    // finished subject name.
    bool made =
        X509_set_version(x509, 2) && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x509))
        && X509_gmtime_adj(X509_getm_notBefore(x509), 0)
        && X509_gmtime_adj(X509_getm_notAfter(x509), kValiditySeconds)
        && X509_set_pubkey(x509, key.get())
        && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char *>("VURN station"), -1,
                                      -1, 0)
        && X509_set_issuer_name(x509, name);
    for (const auto &[nid, value] : {std::pair<int, QByteArray>{NID_subject_alt_name, altNames},
                                     {NID_basic_constraints, "critical,CA:FALSE"},
                                     {NID_ext_key_usage, "serverAuth"}}) {
        Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData()));
        // X509_add_ext() adds a copy, so `extension` still frees its own; -1 appends it at the
        // end.
        made = made && extension && X509_add_ext(x509, extension.get(), -1);
    }
    // Signing comes after every other change, because the signature covers the fields and
    // extensions set above.
    if (!made || X509_sign(x509, key.get(), EVP_sha256()) == 0)
        return {};
    return {pemOf([&](BIO *out) { return PEM_write_bio_X509(out, x509); }), pemOf([&](BIO *out) {
                // With no cipher given, the key is written without a passphrase; belongTogether()
                // would not supply one when reading it.
                return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr,
                                                nullptr);
            })};
}

} // namespace

WebCertificate loadWebCertificate(const QString &certificateFile, const QString &keyFile,
                                  const QString &folder, const QStringList &names)
{
    WebCertificate pair;
    // Both paths must be empty for a self-signed pair. With just one given, the other stays empty
    // and no pair is made in its place.
    const bool selfSigned = certificateFile.isEmpty() && keyFile.isEmpty();
    const QString certificatePath =
        selfSigned ? QDir(folder).filePath(kCertificateName) : certificateFile;
    const QString keyPath = selfSigned ? QDir(folder).filePath(kKeyName) : keyFile;
    RegularFile certificateText = readRegularFile(certificatePath, kMaxPrivateFileBytes);
    RegularFile keyText = readRegularFile(keyPath, kMaxPrivateFileBytes);
    const auto missing = [](const RegularFile &file) {
        return file.outcome == RegularFile::Outcome::Missing;
    };
    // Configured files are never replaced. In the self-signed case one missing file is enough to
    // make both anew, since a new key needs a new certificate. A certificate file that exists but
    // cannot be read is no reason by itself.
    if (selfSigned
        && (missing(certificateText) || missing(keyText)
            || (certificateText.outcome == RegularFile::Outcome::Read
                && !namesAll(QSslCertificate(certificateText.bytes, QSsl::Pem), names)))) {
        const auto [certificatePem, keyPem] = makeSelfSigned(names);
        if (certificatePem.isEmpty() || keyPem.isEmpty()) {
            pair.report = QStringLiteral("Cannot make a self-signed certificate for the web page.");
            return pair;
        }
        // The key first: a certificate without its key is never left.
        for (const QString &error : {writePrivateFile(keyPath, keyPem),
                                     writePrivateFile(certificatePath, certificatePem)}) {
            if (!error.isEmpty()) {
                pair.report = error;
                return pair;
            }
        }
        // The new texts stand in for the files' contents, so the fresh pair passes through the
        // same checks below without being read back.
        certificateText = {RegularFile::Outcome::Read, certificatePem, {}};
        keyText = {RegularFile::Outcome::Read, keyPem, {}};
        pair.made = true;
    }
    const QList<QSslCertificate> chain =
        QSslCertificate::fromData(certificateText.bytes, QSsl::Pem);
    if (chain.isEmpty()) {
        pair.report = QStringLiteral("Cannot read the web page's certificate from %1%2.")
                          .arg(certificatePath, reasonText(certificateText));
        return pair;
    }
    // QSslKey has to be told the algorithm, so each is tried until one yields a key; if none does,
    // the last attempt leaves it null.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa, QSsl::Dsa}) {
        pair.key = QSslKey(keyText.bytes, algorithm, QSsl::Pem);
        if (!pair.key.isNull())
            break;
    }
    if (pair.key.isNull()) {
        pair.report = QStringLiteral("Cannot read the web page's private key from %1%2.")
                          .arg(keyPath, reasonText(keyText));
        return pair;
    }
    if (!belongTogether(certificateText.bytes, keyText.bytes)) {
        pair.report =
            QStringLiteral("The web page's certificate %1 and private key %2 do not belong "
                           "together: the key is not the one the certificate was made for.")
                .arg(certificatePath, keyPath);
        // The key had already been stored in the result, so it is cleared: a mismatched pair
        // returns the report without a usable key.
        pair.key = QSslKey();
        return pair;
    }
    // The first certificate is the one belongTogether() compared with the key. It is set last, so
    // a load that failed earlier does not carry it.
    pair.certificate = chain.first();
    return pair;
}

QString fingerprint(const QSslCertificate &certificate)
{
    // SHA-256 gives 32 bytes, so the text is 64 hex digits with 31 colons between the pairs, 95
    // characters in all.
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}
