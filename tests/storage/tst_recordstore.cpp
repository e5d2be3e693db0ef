/*
 * Qt Test suite that runs a RecordStore on an SQLite file in a temporary folder and checks its
 * boxes through the store itself, a second store, a raw SQLite connection or the bytes on disk.
 * The ordinary tests cover order, replacement, names, deletion, batches and closing. The damage
 * tests work in a fixed order: fillStore() writes a large file, damagePageHolding() breaks one
 * page of it, a store meets the damage, and checkKept() judges what was saved. The page can be
 * found only once its records have left the journal for the main file.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sqlite3.h>

#include "fakes/testsupport.h"
#include "storage/recordstore.h"

using Json = nlohmann::ordered_json;

namespace {

// Json keeps keys in insertion order, and putReplacesInPlaceAndKeepsOrder() compares the dumped
// text, so the order written here matters.
Json record(const QString &id, bool synced)
{
    return Json{{"id", id.toStdString()}, {"contentType", "media"}, {"synced", synced}, {"durationSeconds", 12}};
}

// A record big enough that a few thousand of them fill many pages.
Json padded(int i)
{
    // The content follows from the number, so checkKept() can rebuild any record and compare it:
    // 27 gives id "r27" and 200 times 'b'. The id must stay the first key, because
    // damagePageHolding() searches for text that starts with it. The tests also pass -1, which
    // gives "r-1" and the character just before 'a'.
    return Json{{"id", QStringLiteral("r%1").arg(i).toStdString()}, {"pad", std::string(200, char('a' + i % 26))}};
}

// Fills box "pending_survey_submissions" with records r0..r(count-1) and "content_playback_sessions"
// with three, then closes the store, which folds the journal into the file.
bool fillStore(const QString &folder, int count)
{
    RecordStore store(folder);
    RecordBox *big = store.box(QStringLiteral("pending_survey_submissions"));
    RecordBox *small = store.box(QStringLiteral("content_playback_sessions"));
    // The boxes are used through plain pointers obtained from the store and are not deleted here.
    if (!big || !small)
        return false;
    std::vector<RecordBox::Entry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({QStringLiteral("r%1").arg(i), padded(i)});
    // The small box is written only if the big batch succeeded, so true means that both are
    // complete.
    return big->putMany(entries) && small->putMany({{QStringLiteral("s1"), Json{{"id", "s1"}}},
                                                    {QStringLiteral("s2"), Json{{"id", "s2"}}},
                                                    {QStringLiteral("s3"), Json{{"id", "s3"}}}});
}

// Overwrites the table page that holds record `id` with garbage; false when no such page is found.
bool damagePageHolding(const QString &file, const QString &id)
{
    // Needs a database whose header is already on disk and whose records have been folded in from
    // the journal. Opening for reading and writing lets the same handle search the file and then
    // overwrite it.
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const QByteArray bytes = f.readAll();
    // SQLite keeps the page size as two big-endian bytes at offset 16, so 0x10 0x00 means 4096.
    // 65536 does not fit and is stored as 1. The casts stop a byte above 0x7f from being
    // sign-extended.
    const int sizeField = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
    const qint64 pageSize = sizeField == 1 ? 65536 : sizeField;
    // The closing quote is part of the search, so "r100" does not match "r1000". It finds the
    // record only if its JSON is stored without spaces and with the id first.
    const qint64 at = bytes.indexOf(QByteArray(R"({"id":")") + id.toUtf8() + '"');
    if (at < 0 || pageSize < 512)
        return false;
    // Whole division gives the page counted from zero: with 4096-byte pages, offset 10000 lies in
    // page 2, which starts at 8192.
    const qint64 page = at / pageSize;
    // Past the first page, and a table's leaf page (type 13), not the key index.
    if (page == 0 || bytes[page * pageSize] != 0x0d)
        return false;
    // Overwrites exactly one page, its type byte included, so SQLite can no longer read it as a
    // table page while its neighbours stay intact. The file is flushed and closed when f goes out
    // of scope.
    return f.seek(page * pageSize) && f.write(QByteArray(pageSize, '\x5a')) == pageSize;
}

// Keeps the order of the values. A record without an id adds an empty string, so the list is as
// long as the input; a value that is not an object makes value() throw.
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
        // Only the path is set. The folder does not exist yet, so the store has to create it, or a
        // test that plants a file first must do so.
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
            // A key that is not there does not fail the batch, and the other two are still
            // removed.
            QVERIFY(box->removeMany({QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("never-there")}));
            // A value with broken UTF-8 is stored, not thrown.
            QVERIFY(box->put(QStringLiteral("odd"), Json{{"id", "odd"}, {"text", std::string("x\xff")}}));
        }

        RecordStore reopened(m_folder);
        RecordBox *box = reopened.box(QStringLiteral("pending_survey_submissions"));
        QVERIFY2(box, qPrintable(reopened.lastError()));
        // Four records, less b and d, plus "odd" makes three.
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
        // e1 is written again after e3, so a store that deleted and reinserted the record would
        // move it to the end and fail the key check below.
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
        // Placed unchecked in a quoted table name, this text would end the name after x and carry
        // on as a second statement.
        QTest::newRow("quote closing the identifier") << QStringLiteral("x\"; DROP TABLE \"box_kept\"; --");
        QTest::newRow("space") << QStringLiteral("two words");
        QTest::newRow("dash") << QStringLiteral("content-playback");
        // SQLite would read this as table kept in the database called main.
        QTest::newRow("dot") << QStringLiteral("main.kept");
        // Unicode counts this character as a letter, so a check that asks only for letters would
        // let it through.
        QTest::newRow("non-ASCII letter") << QStringLiteral("caf\u00e9");
        QTest::newRow("bracket") << QStringLiteral("kept]");
    }
    void invalidBoxNameIsRefused()
    {
        QFETCH(QString, name);
        RecordStore store(m_folder);
        // A valid box with one record comes first, so the end of the test can show that a refused
        // name left it alone.
        RecordBox *kept = store.box(QStringLiteral("kept"));
        QVERIFY(kept);
        QVERIFY(kept->put(QStringLiteral("k"), Json{{"v", 1}}));

        QCOMPARE(store.box(name), nullptr);
        QVERIFY(!store.lastError().isEmpty());
        // A refused name differs from one that is merely absent: deleting a valid box that is
        // already gone returns true.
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
            // Writing through the held pointer brings the box back, so it is deleted a second time
            // before the store is reopened.
            QVERIFY(sessions->put(QStringLiteral("s2"), Json{{"id", "s2"}}));
            QVERIFY(store.deleteBox(QStringLiteral("content_playback_sessions")));
        }
        RecordStore reopened(m_folder);
        QVERIFY(reopened.open());
        // The names are listed before box() is called for the deleted one, so that call cannot
        // affect the list.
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
        // Shows insertion order: sorted as text, the last key would be id999.
        QCOMPARE(box->keys().constLast(), QStringLiteral("id1999"));

        // Work that gives up rolls back everything it did, the nested batch included.
        const bool committed = store.transaction([&] {
            if (!box->put(QStringLiteral("extra"), Json{{"id", "extra"}}))
                return false;
            if (!box->removeMany({QStringLiteral("id0"), QStringLiteral("id1")}))
                return false;
            // Both steps succeeded, so returning false is the only reason to roll back.
            // removeMany() is a batch of its own, and its success must not commit ahead of the
            // outer transaction.
            return false;
        });
        QVERIFY(!committed);
        // id0 and id1 are back and "extra" is gone, which gives 2000 again.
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
        // 2000 records plus "after"; had "thrown" stayed, there would be 2002.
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
        // Write-ahead mode is recorded in the database file, so a connection that did not set it
        // still reports it.
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(writer.filePath()).constData(), &raw, SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        sqlite3_stmt *statement = nullptr;
        QCOMPARE(sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &statement, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(statement), SQLITE_ROW);
        // The text belongs to the statement, so it is copied into a QString before the statement
        // is finalized.
        const QString mode = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        sqlite3_close(raw);
        // Compared last, so that an unexpected mode still leaves the statement and the connection
        // released.
        QCOMPARE(mode, QStringLiteral("wal"));
    }

    void damagedFileIsMovedAsideAndStoreStartsEmpty()
    {
        // No store has run yet, so the folder must be made before a file can be planted in it.
        QVERIFY(QDir().mkpath(m_folder));
        // Not even the start is an SQLite header, so nothing can be saved from it and the new
        // store must be empty.
        const QByteArray garbage(4096, 'x');
        QVERIFY(writeFile(QDir(m_folder).filePath(RecordStore::fileName()), garbage));
        RecordStore store(m_folder);
        // Opening succeeds despite the bad file; what happened to it is told through
        // openProblem(), not through a failure.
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

    // The check at open reads every page: a store damaged past its first page is replaced by one
    // with every record that still reads, and works from then on.
    void damagePastTheFirstPageIsFoundAtOpen()
    {
        // fillStore() has closed its store by the time it returns, so the records are in the main
        // file, where the next step looks for them.
        QVERIFY(fillStore(m_folder, 2000));
        const QString file = QDir(m_folder).filePath(RecordStore::fileName());
        QVERIFY(damagePageHolding(file, QStringLiteral("r1000")));

        {
            RecordStore store(m_folder);
            // The spy has to exist before open(), because the repair happens during that call and
            // earlier signals are not recorded.
            QSignalSpy repaired(&store, &RecordStore::repaired);
            QVERIFY2(store.open(), qPrintable(store.lastError()));
            QVERIFY2(store.openProblem().contains(QLatin1String("damaged")), qPrintable(store.openProblem()));
            QCOMPARE(repaired.count(), 1);
            checkKept(store);
            // The key does not start with r, so the second checkKept() below does not count this
            // record among the original ones.
            QVERIFY(store.box(QStringLiteral("pending_survey_submissions"))->put(QStringLiteral("new"), padded(-1)));
        }
        RecordStore reopened(m_folder);
        QVERIFY(reopened.open());
        // An empty problem shows that the replacement file is whole and was not repaired again.
        QCOMPARE(reopened.openProblem(), QString());
        QVERIFY(reopened.box(QStringLiteral("pending_survey_submissions"))->get(QStringLiteral("new")) == padded(-1));
        checkKept(reopened);
        // The damaged file is kept beside, with its journal.
        const QStringList aside =
            QDir(m_folder).entryList({RecordStore::fileName() + QStringLiteral(".corrupt-*")}, QDir::Files);
        // The wildcard also matches journal files moved along with the database, whose names go on
        // after the digits. Only the database name ends in digits, and there must be one.
        QCOMPARE(aside.filter(QRegularExpression(QStringLiteral("corrupt-\\d+$"))).size(), 1);
    }

    void damageMetWhileOpenIsRepaired_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("a read meets it") << false;
        QTest::newRow("a write meets it") << true;
    }
    void damageMetWhileOpenIsRepaired()
    {
        QFETCH(bool, write);
        QVERIFY(fillStore(m_folder, 2000));
        RecordStore store(m_folder);
        RecordBox *box = store.box(QStringLiteral("pending_survey_submissions"));
        QVERIFY(box);
        // The box must be complete before the damage, so that any record missing later was lost to
        // the broken page.
        QCOMPARE(box->count(), 2000);

        // The damage comes from outside while the store is open: another connection folds the
        // journal into the file, a page of it breaks, and a write of that connection makes this
        // one drop what it had cached.
        const QString file = store.filePath();
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(file).constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        // TRUNCATE copies all journal content into the file and empties the journal, so no good
        // copy of the page is left there to hide the damage.
        QCOMPARE(sqlite3_exec(other, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
        QVERIFY(damagePageHolding(file, QStringLiteral("r1000")));
        // Must follow the damage, since this commit is what sends the open store back to the file.
        // Setting user_version changes no record.
        QCOMPARE(sqlite3_exec(other, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);

        QSignalSpy repaired(&store, &RecordStore::repaired);
        if (write) {
            // r1000 lies on the broken page, so this write is bound to meet it. put() must still
            // return true, with the new value stored after the repair.
            QVERIFY2(box->put(QStringLiteral("r1000"), Json{{"id", "r1000"}, {"again", true}}),
                     qPrintable(box->lastError()));
        } else {
            // The same call that meets the damage returns the records that were saved: fewer than
            // 2000, because those on the broken page are gone.
            const std::vector<Json> values = box->values();
            QVERIFY2(values.size() > 1900 && values.size() < 2000, qPrintable(QString::number(values.size())));
        }
        QCOMPARE(repaired.count(), 1);
        QVERIFY2(repaired.first().first().toString().contains(QLatin1String("corrupt")),
                 qPrintable(repaired.first().first().toString()));
        // Damage that was repaired must not linger as an error.
        QVERIFY(store.lastError().isEmpty());
        QVERIFY(box->put(QStringLiteral("after"), padded(-1)));
        // After the write case r1000 exists again with new content. checkKept() leaves it out of
        // its count and is told of it through the second argument.
        checkKept(store, write ? 1 : 0);

        store.close();
        RecordStore reopened(m_folder);
        QVERIFY(reopened.open());
        QCOMPARE(reopened.openProblem(), QString());
        RecordBox *again = reopened.box(QStringLiteral("pending_survey_submissions"));
        QVERIFY(again->get(QStringLiteral("after")) == padded(-1));
        if (write)
            QVERIFY(again->get(QStringLiteral("r1000")) == Json({{"id", "r1000"}, {"again", true}}));
        checkKept(reopened, write ? 1 : 0);
    }

    void closedStoreFailsSoftly()
    {
        RecordStore store(m_folder);
        // This pointer is held across close() and reopening, and box() must later hand back the
        // same one.
        RecordBox *box = store.box(QStringLiteral("b"));
        QVERIFY(box);
        store.close();
        QVERIFY(!box->put(QStringLiteral("k"), Json{}));
        QVERIFY(!box->lastError().isEmpty());
        QVERIFY(!box->get(QStringLiteral("k")));
        // -1 marks a failure, as distinct from the 0 of an empty box.
        QCOMPARE(box->count(), -1);
        QVERIFY(box->values().empty());
        // box() opens it again, and the held box works again.
        QCOMPARE(store.box(QStringLiteral("b")), box);
        QVERIFY(box->put(QStringLiteral("k"), Json{}));
    }

    // What survives a broken page: the three small records, and of the big box the first and the
    // last and most between, each exactly as written; the records of the broken page are gone.
private:
    // Stands outside the private slots, so QtTest does not run it as a test. A failing check
    // returns only from here, not from the caller, but still marks the test as failed. The
    // argument rewritten is the number of original keys the caller has since stored with new
    // content.
    void checkKept(RecordStore &store, int rewritten = 0)
    {
        QCOMPARE(store.box(QStringLiteral("content_playback_sessions"))->keys(),
                 QStringList({QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")}));
        RecordBox *big = store.box(QStringLiteral("pending_survey_submissions"));
        int kept = 0;
        for (const RecordBox::Entry &entry : big->entries()) {
            // Leaves out records the tests added, such as "new" and "after", and the rewritten
            // one, which carries "again" and no longer equals its padded() form.
            if (!entry.key.startsWith(QLatin1Char('r')) || entry.value.contains("again"))
                continue;
            ++kept;
            // The number comes from the key, so "r1000" is compared with padded(1000); a record
            // saved under the wrong key fails too.
            QVERIFY2(entry.value == padded(entry.key.mid(1).toInt()), qPrintable(entry.key));
        }
        QVERIFY(big->contains(QStringLiteral("r0")));
        QVERIFY(big->contains(QStringLiteral("r1999")));
        // A record takes about 220 bytes, so a 4096-byte page holds fewer than 20 and losing one
        // page leaves well over 1900. Adding rewritten keeps the upper bound strict: 1999 kept
        // plus 1 rewritten would mean that no other record was lost, and fails.
        QVERIFY2(kept > 1900 && kept + rewritten < 2000, qPrintable(QString::number(kept)));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    // The store's folder inside m_dir, set anew by init() for each test run.
    QString m_folder;
};

QTEST_GUILESS_MAIN(TestRecordStore)
#include "tst_recordstore.moc"
