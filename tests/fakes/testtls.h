#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

// Certificates for TLS tests, made with the openssl command in a folder of the test's own: a
// certificate authority, a server certificate for 127.0.0.1 signed by it, one signed by it for
// another name, and a self-signed one for 127.0.0.1.
class TestCertificates {
public:
    enum class Server { SelfSigned, SignedByAuthority, SignedForAnotherName };

    // False (with error() saying why) when openssl is missing or failed.
    bool create(const QString &folder);
    QString error() const { return m_error; }

    QSslCertificate authority() const { return m_authority; }
    // What a fake server listens with to present that certificate.
    QSslConfiguration serverConfiguration(Server which) const;

private:
    bool run(const QString &folder, const QStringList &arguments);

    QString m_error;
    QSslCertificate m_authority;
    QSslCertificate m_selfSigned;
    QSslCertificate m_signed;
    QSslCertificate m_otherName;
    QSslKey m_key;
};

// Trusts a certificate authority in this process's default TLS configuration, which every
// client of the player takes its certificate checks from, until it goes out of scope.
class ScopedTrust {
public:
    explicit ScopedTrust(const QSslCertificate &authority);
    ~ScopedTrust();
    ScopedTrust(const ScopedTrust &) = delete;
    ScopedTrust &operator=(const ScopedTrust &) = delete;

private:
    QSslConfiguration m_saved;
};
