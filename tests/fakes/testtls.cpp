/*
 * Makes a small family of certificates with the openssl command, loads them into Qt objects and
 * puts them to use in TLS configurations. TestCertificates::create writes the openssl
 * configuration, calls run for one command after another, and fills the members that
 * serverConfiguration later chooses from, so it has to succeed first. The commands hand their
 * results on as files in the given folder, which makes their order matter. ScopedTrust works apart
 * from this, on the process-wide default configuration.
 */
#include "testtls.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// Our own configuration, so that the machine's openssl.cnf adds nothing.
const char *kConfig = R"(
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[authority]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[loopback]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
[othername]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.example
)";

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QSslCertificate certificateAt(const QString &path)
{
    // Missing files and bad PEM text both end as a null certificate, which create checks for once
    // at the end.
    const QList<QSslCertificate> found = QSslCertificate::fromData(readFile(path), QSsl::Pem);
    return found.isEmpty() ? QSslCertificate() : found.first();
}

} // namespace

bool TestCertificates::run(const QString &folder, const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    // openssl explains its failures on stderr; merging the channels lets readAll put that text
    // into the error.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // A program that could not be started also makes waitForFinished return false. A crash and a
    // non-zero exit code are told apart from success separately.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1: %2 %3")
                      .arg(arguments.join(u' '), openssl.errorString(), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

bool TestCertificates::create(const QString &folder)
{
    QDir().mkpath(folder);
    QFile config(QDir(folder).filePath(QStringLiteral("openssl.cnf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(kConfig) < 0) {
        m_error = QStringLiteral("cannot write ") + config.fileName();
        return false;
    }
    // Closing writes out the buffered text before openssl opens the file.
    config.close();
    // With -nodes the private keys are stored unencrypted, so openssl asks for no passphrase and
    // QSslKey needs none.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const QStringList common{QStringLiteral("-config"), QStringLiteral("openssl.cnf"), QStringLiteral("-days"),
                             QStringLiteral("2")};
    // Two steps: a request made with server.key, then its signing by the authority. For out
    // "signed" they leave signed.csr and signed.crt. The extensions, among them the name a client
    // checks, are given at the signing step from the named section.
    auto signedBy = [&](const QString &out, const QString &name, const QString &section) {
        return run(folder, QStringList{"req", "-new", "-config", "openssl.cnf", "-key", "server.key", "-subj",
                                       "/CN=" + name, "-out", out + ".csr"}) &&
               run(folder, QStringList{"x509", "-req", "-in", out + ".csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                                       "-CAcreateserial", "-days", "2", "-extfile", "openssl.cnf", "-extensions",
                                       section, "-out", out + ".crt"});
    };
    // The chain stops at the first failure and so keeps that command's error. The authority comes
    // first because signing needs ca.crt and ca.key; the self-signed certificate comes next
    // because its command also creates server.key, which signedBy reuses.
    const bool made =
        run(folder, QStringList{"req", "-x509"} + ec + common +
                        QStringList{"-extensions", "authority", "-subj", "/CN=Vitrana Test Authority", "-keyout",
                                    "ca.key", "-out", "ca.crt"}) &&
        run(folder, QStringList{"req", "-x509"} + ec + common +
                        QStringList{"-extensions", "loopback", "-subj", "/CN=127.0.0.1", "-keyout", "server.key",
                                    "-out", "self.crt"}) &&
        signedBy(QStringLiteral("signed"), QStringLiteral("127.0.0.1"), QStringLiteral("loopback")) &&
        signedBy(QStringLiteral("othername"), QStringLiteral("other.example"), QStringLiteral("othername"));
    if (!made)
        return false;
    const QDir dir(folder);
    m_authority = certificateAt(dir.filePath(QStringLiteral("ca.crt")));
    m_selfSigned = certificateAt(dir.filePath(QStringLiteral("self.crt")));
    m_signed = certificateAt(dir.filePath(QStringLiteral("signed.crt")));
    m_otherName = certificateAt(dir.filePath(QStringLiteral("othername.crt")));
    m_key = QSslKey(readFile(dir.filePath(QStringLiteral("server.key"))), QSsl::Ec, QSsl::Pem);
    if (m_authority.isNull() || m_selfSigned.isNull() || m_signed.isNull() || m_otherName.isNull() || m_key.isNull()) {
        m_error = QStringLiteral("openssl wrote certificates that cannot be read");
        return false;
    }
    return true;
}

QSslConfiguration TestCertificates::serverConfiguration(Server which) const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // On the server's side this means that clients are not asked for a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // One key serves for all three choices, because all three certificates were made with
    // server.key; only the certificate differs.
    configuration.setPrivateKey(m_key);
    switch (which) {
    case Server::SelfSigned:
        configuration.setLocalCertificate(m_selfSigned);
        break;
    case Server::SignedByAuthority:
        configuration.setLocalCertificate(m_signed);
        break;
    case Server::SignedForAnotherName:
        configuration.setLocalCertificate(m_otherName);
        break;
    }
    return configuration;
}

// Scopes may be nested but must end in reverse order, since each puts back the configuration it
// found.
ScopedTrust::ScopedTrust(const QSslCertificate &authority) : m_saved(QSslConfiguration::defaultConfiguration())
{
    QSslConfiguration trusting = m_saved;
    trusting.addCaCertificates({authority});
    QSslConfiguration::setDefaultConfiguration(trusting);
}

ScopedTrust::~ScopedTrust()
{
    QSslConfiguration::setDefaultConfiguration(m_saved);
}
