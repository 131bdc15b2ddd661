#include "network/web/webcertificate.h"

#include "network/web/privatefile.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>

namespace {

const QString kCertificateName = QStringLiteral("web-certificate.pem");
const QString kKeyName = QStringLiteral("web-key.pem");
// Long enough that a shack computer never sees it run out.
constexpr long kValiditySeconds = 10L * 365 * 24 * 3600;
constexpr int kSerialBits = 128;

template <class T, void (*Free)(T *)>
struct OpenSslFree {
    void operator()(T *object) const { Free(object); }
};
using Key = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, OpenSslFree<X509, X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION, X509_EXTENSION_free>>;
using Number = std::unique_ptr<BIGNUM, OpenSslFree<BIGNUM, BN_free>>;
using Memory = std::unique_ptr<BIO, OpenSslFree<BIO, BIO_free_all>>;

QByteArray pemOf(const std::function<int(BIO *)> &writeTo)
{
    Memory memory(BIO_new(BIO_s_mem()));
    if (!memory || writeTo(memory.get()) != 1)
        return {};
    char *data = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &data);
    return QByteArray(data, qsizetype(size));
}

// A P-256 key and a certificate for it, signed by itself, naming this
// computer and the loopback addresses; PEM texts, or empty ones.
std::pair<QByteArray, QByteArray> makeSelfSigned()
{
    Key key(EVP_EC_gen("P-256"));
    Certificate certificate(X509_new());
    Number serial(BN_new());
    if (!key || !certificate || !serial || !BN_rand(serial.get(), kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY))
        return {};
    X509 *x509 = certificate.get();
    const QByteArray host = QHostInfo::localHostName().toLatin1();
    const QByteArray altNames = "DNS:localhost,IP:127.0.0.1,IP:::1"
        + (host.isEmpty() ? QByteArray() : ",DNS:" + host);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
    X509_NAME *name = X509_get_subject_name(x509);
    bool made = X509_set_version(x509, 2) && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x509))
                && X509_gmtime_adj(X509_getm_notBefore(x509), 0)
                && X509_gmtime_adj(X509_getm_notAfter(x509), kValiditySeconds)
                && X509_set_pubkey(x509, key.get())
                && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                              reinterpret_cast<const unsigned char *>("VURN station"),
                                              -1, -1, 0)
                && X509_set_issuer_name(x509, name);
    for (const auto &[nid, value] : {std::pair<int, QByteArray>{NID_subject_alt_name, altNames},
                                     {NID_basic_constraints, "critical,CA:FALSE"},
                                     {NID_ext_key_usage, "serverAuth"}}) {
        Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData()));
        made = made && extension && X509_add_ext(x509, extension.get(), -1);
    }
    if (!made || X509_sign(x509, key.get(), EVP_sha256()) == 0)
        return {};
    return {pemOf([&](BIO *out) { return PEM_write_bio_X509(out, x509); }),
            pemOf([&](BIO *out) {
                return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
            })};
}

QByteArray readSmall(const QString &path)
{
    QFile file(path);
    if (file.size() > kMaxPrivateFileBytes || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

WebCertificate loadWebCertificate(const QString &certificateFile, const QString &keyFile,
                                  const QString &folder)
{
    WebCertificate pair;
    QString certificatePath = certificateFile;
    QString keyPath = keyFile;
    if (certificatePath.isEmpty() && keyPath.isEmpty()) {
        certificatePath = QDir(folder).filePath(kCertificateName);
        keyPath = QDir(folder).filePath(kKeyName);
        if (!QFile::exists(certificatePath) || !QFile::exists(keyPath)) {
            const auto [certificatePem, keyPem] = makeSelfSigned();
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
            pair.made = true;
        }
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(readSmall(certificatePath), QSsl::Pem);
    if (chain.isEmpty()) {
        pair.report = QStringLiteral("Cannot read the web page's certificate from %1.").arg(certificatePath);
        return pair;
    }
    const QByteArray keyPem = readSmall(keyPath);
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa, QSsl::Dsa}) {
        pair.key = QSslKey(keyPem, algorithm, QSsl::Pem);
        if (!pair.key.isNull())
            break;
    }
    if (pair.key.isNull()) {
        pair.report = QStringLiteral("Cannot read the web page's private key from %1.").arg(keyPath);
        return pair;
    }
    pair.certificate = chain.first();
    return pair;
}

QString fingerprint(const QSslCertificate &certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}
