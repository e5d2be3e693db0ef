// The platform services: sixteen per QML engine, each once, in their order.
#include <QtTest>

#include <QQmlEngine>

#include "app/platformservices.h"

class TestPlatformServices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registersEachOncePerEngine()
    {
        QQmlEngine engine;
        const qsizetype before = PlatformServices::registered().size();
        PlatformServices::registerAll(&engine);
        PlatformServices::registerAll(&engine);
        QStringList names = PlatformServices::registered().mid(before);
        QCOMPARE(names.size(), qsizetype(PlatformServices::kCount));
        QCOMPARE(names.removeDuplicates(), qsizetype(0));
        for (const QString &name : names)
            QVERIFY2(PlatformServices::find(&engine, name), qPrintable(name));
        QVERIFY(qobject_cast<RestartService *>(PlatformServices::find(&engine, QStringLiteral("vitrana_app_restart"))));
        QVERIFY(qobject_cast<WindowManagerService *>(
            PlatformServices::find(&engine, QStringLiteral("vitrana_window_manager"))));

        // A new engine gets its own set, as a new start of the shell would.
        QQmlEngine next;
        PlatformServices::registerAll(&next);
        QCOMPARE(PlatformServices::registered().mid(before + names.size()), names);
        QVERIFY(PlatformServices::find(&next, names.first()) != PlatformServices::find(&engine, names.first()));
    }
};

QTEST_MAIN(TestPlatformServices)
#include "tst_platformservices.moc"
