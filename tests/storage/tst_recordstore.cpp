#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sqlite3.h>

#include "fakes/testsupport.h"
#include "storage/recordstore.h"

using Json = nlohmann::ordered_json;

namespace {

Json record(const QString &id, bool synced)
{
    return Json{{"id", id.toStdString()}, {"contentType", "media"}, {"synced", synced}, {"durationSeconds", 12}};
}

QStringList idsOf(const std::vector<Json> &values)
{
    QStringList out;
    for (const Json &value : values)
        out.append(QString::fromStdString(value.value("id", std::string())));
    return out;
}

} // namespace

class TestRecordStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_folder = m_dir->filePath(QStringLiteral("Documents"));
    }
    void cleanup() { m_dir.reset(); }

    void recordsSurviveANewStoreOnTheSameFolder()
    {
        {
            RecordStore store(m_folder);
            QVERIFY2(store.open(), qPrintable(store.lastError()));
            RecordBox *box = store.box(QStringLiteral("pending_survey_submissions"));
            QVERIFY(box);
            for (const char *id : {"a", "b", "c", "d"})
                QVERIFY2(box->put(QString::fromLatin1(id), record(QString::fromLatin1(id), false)),
                         qPrintable(box->lastError()));
            QVERIFY(box->removeMany({QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("never-there")}));
            // A value with broken UTF-8 is stored, not thrown.
            QVERIFY(box->put(QStringLiteral("odd"), Json{{"id", "odd"}, {"text", std::string("x\xff")}}));
        }

        RecordStore reopened(m_folder);
        RecordBox *box = reopened.box(QStringLiteral("pending_survey_submissions"));
        QVERIFY2(box, qPrintable(reopened.lastError()));
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->keys(), QStringList({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("odd")}));
        QCOMPARE(idsOf(box->values()), QStringList({QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("odd")}));
        QVERIFY(box->get(QStringLiteral("c")) == record(QStringLiteral("c"), false));
        QVERIFY(!box->get(QStringLiteral("b")));
        QVERIFY(box->lastError().isEmpty()); // absent is not an error
    }

    void putReplacesInPlaceAndKeepsOrder()
    {
        RecordStore store(m_folder);
        RecordBox *box = store.box(QStringLiteral("content_playback_events"));
        QVERIFY(box);
        for (const char *id : {"e1", "e2", "e3"})
            QVERIFY(box->put(QString::fromLatin1(id), record(QString::fromLatin1(id), false)));
        QVERIFY(box->put(QStringLiteral("e1"), record(QStringLiteral("e1"), true)));
        QVERIFY(box->put(QStringLiteral("e4"), record(QStringLiteral("e4"), false)));

        QCOMPARE(box->count(), 4);
        QCOMPARE(box->keys(),
                 QStringList({QStringLiteral("e1"), QStringLiteral("e2"), QStringLiteral("e3"), QStringLiteral("e4")}));
        const std::vector<Json> values = box->values();
        QVERIFY(values.front()["synced"] == Json(true));
        // Key order inside a record is kept too.
        QCOMPARE(QString::fromStdString(values.front().dump()),
                 QStringLiteral(R"({"id":"e1","contentType":"media","synced":true,"durationSeconds":12})"));
    }

    void invalidBoxNameIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("quote closing the identifier") << QStringLiteral("x\"; DROP TABLE \"box_kept\"; --");
        QTest::newRow("space") << QStringLiteral("two words");
        QTest::newRow("dash") << QStringLiteral("content-playback");
        QTest::newRow("dot") << QStringLiteral("main.kept");
        QTest::newRow("non-ASCII letter") << QStringLiteral("caf\u00e9");
        QTest::newRow("bracket") << QStringLiteral("kept]");
    }
    void invalidBoxNameIsRefused()
    {
        QFETCH(QString, name);
        RecordStore store(m_folder);
        RecordBox *kept = store.box(QStringLiteral("kept"));
        QVERIFY(kept);
        QVERIFY(kept->put(QStringLiteral("k"), Json{{"v", 1}}));

        QCOMPARE(store.box(name), nullptr);
        QVERIFY(!store.lastError().isEmpty());
        QVERIFY(!store.deleteBox(name));
        QVERIFY(!store.lastError().isEmpty());

        QCOMPARE(store.boxNames(), QStringList{QStringLiteral("kept")});
        QCOMPARE(kept->count(), 1);
    }

    void deleteBoxRemovesOnlyThatBox()
    {
        {
            RecordStore store(m_folder);
            RecordBox *sessions = store.box(QStringLiteral("content_playback_sessions"));
            RecordBox *survey = store.box(QStringLiteral("pending_survey_submissions"));
            QVERIFY(sessions && survey);
            QVERIFY(sessions->put(QStringLiteral("s1"), Json{{"id", "s1"}}));
            QVERIFY(survey->put(QStringLiteral("p1"), Json{{"id", "p1"}}));

            QVERIFY2(store.deleteBox(QStringLiteral("content_playback_sessions")), qPrintable(store.lastError()));
            QVERIFY(store.deleteBox(QStringLiteral("content_playback_sessions"))); // already gone is fine
            QCOMPARE(store.boxNames(), QStringList{QStringLiteral("pending_survey_submissions")});

            // The box still held by its user starts empty and keeps working.
            QCOMPARE(sessions->count(), 0);
            QVERIFY(sessions->put(QStringLiteral("s2"), Json{{"id", "s2"}}));
            QVERIFY(store.deleteBox(QStringLiteral("content_playback_sessions")));
        }
        RecordStore reopened(m_folder);
        QVERIFY(reopened.open());
        QCOMPARE(reopened.boxNames(), QStringList{QStringLiteral("pending_survey_submissions")});
        QCOMPARE(reopened.box(QStringLiteral("pending_survey_submissions"))->keys(), QStringList{QStringLiteral("p1")});
        QCOMPARE(reopened.box(QStringLiteral("content_playback_sessions"))->count(), 0);
    }

    void batchesAreAllOrNothing()
    {
        RecordStore store(m_folder);
        RecordBox *box = store.box(QStringLiteral("content_playback_events"));
        QVERIFY(box);
        std::vector<RecordBox::Entry> entries;
        for (int i = 0; i < 2000; ++i)
            entries.push_back({QStringLiteral("id%1").arg(i), record(QStringLiteral("id%1").arg(i), false)});
        QVERIFY2(box->putMany(entries), qPrintable(box->lastError()));
        QCOMPARE(box->count(), 2000);
        QCOMPARE(box->keys().constLast(), QStringLiteral("id1999"));

        // Work that gives up rolls back everything it did, the nested batch included.
        const bool committed = store.transaction([&] {
            if (!box->put(QStringLiteral("extra"), Json{{"id", "extra"}}))
                return false;
            if (!box->removeMany({QStringLiteral("id0"), QStringLiteral("id1")}))
                return false;
            return false;
        });
        QVERIFY(!committed);
        QCOMPARE(box->count(), 2000);
        QVERIFY(box->contains(QStringLiteral("id0")));
        QVERIFY(!box->contains(QStringLiteral("extra")));

        // A throwing batch is rolled back, and the store is usable afterwards.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.transaction([&]() -> bool {
            box->put(QStringLiteral("thrown"), Json{});
            throw std::runtime_error("caller failed");
        }));
        QVERIFY(!box->contains(QStringLiteral("thrown")));
        QVERIFY(box->put(QStringLiteral("after"), Json{{"id", "after"}}));
        QCOMPARE(box->count(), 2001);
    }

    void committedRecordIsVisibleToAnotherConnection()
    {
        RecordStore writer(m_folder);
        RecordBox *box = writer.box(QStringLiteral("pending_survey_submissions"));
        QVERIFY(box);
        QVERIFY(box->put(QStringLiteral("p1"), Json{{"id", "p1"}, {"attempts", 0}}));

        // The writer stays open: what put() returned true for is already committed.
        RecordStore reader(m_folder);
        RecordBox *seen = reader.box(QStringLiteral("pending_survey_submissions"));
        QVERIFY2(seen, qPrintable(reader.lastError()));
        QVERIFY(seen->get(QStringLiteral("p1")) == Json({{"id", "p1"}, {"attempts", 0}}));

        // And the file itself is in write-ahead mode for any connection.
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(writer.filePath()).constData(), &raw, SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        sqlite3_stmt *statement = nullptr;
        QCOMPARE(sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &statement, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(statement), SQLITE_ROW);
        const QString mode = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        sqlite3_close(raw);
        QCOMPARE(mode, QStringLiteral("wal"));
    }

    void damagedFileIsMovedAsideAndStoreStartsEmpty()
    {
        QVERIFY(QDir().mkpath(m_folder));
        const QByteArray garbage(4096, 'x');
        QVERIFY(writeFile(QDir(m_folder).filePath(RecordStore::fileName()), garbage));
        RecordStore store(m_folder);
        QVERIFY2(store.open(), qPrintable(store.lastError()));
        QVERIFY(!store.openProblem().isEmpty());
        RecordBox *box = store.box(QStringLiteral("pending_survey_submissions"));
        QVERIFY(box);
        QCOMPARE(box->count(), 0);
        QVERIFY(box->put(QStringLiteral("p1"), Json{{"id", "p1"}}));

        const QStringList aside =
            QDir(m_folder).entryList({RecordStore::fileName() + QStringLiteral(".corrupt-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(QDir(m_folder).filePath(aside.first())), garbage);
    }

    void closedStoreFailsSoftly()
    {
        RecordStore store(m_folder);
        RecordBox *box = store.box(QStringLiteral("b"));
        QVERIFY(box);
        store.close();
        QVERIFY(!box->put(QStringLiteral("k"), Json{}));
        QVERIFY(!box->lastError().isEmpty());
        QVERIFY(!box->get(QStringLiteral("k")));
        QCOMPARE(box->count(), -1);
        QVERIFY(box->values().empty());
        // box() opens it again, and the held box works again.
        QCOMPARE(store.box(QStringLiteral("b")), box);
        QVERIFY(box->put(QStringLiteral("k"), Json{}));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

QTEST_GUILESS_MAIN(TestRecordStore)
#include "tst_recordstore.moc"
