// Drives the reference JavaScript hub client against the fake hub of the player's tests:
// negotiate, WebSockets, a call with a completion, a call the hub makes back, an error
// completion and a call without completion. Prints one JSON line of what it saw and exits 0
// only when everything matched.
//
// usage: node crosscheck.js <hub url>
"use strict";

const signalR = require("@microsoft/signalr");

const hubUrl = process.argv[2];
if (!hubUrl) {
    console.error("usage: node crosscheck.js <hub url>");
    process.exit(64);
}

// Never hang a test run: the whole exchange takes well under a second.
const watchdog = setTimeout(() => {
    console.error("crosscheck timed out");
    process.exit(3);
}, 20000);

function expect(condition, what) {
    if (!condition)
        throw new Error("unexpected: " + what);
}

async function main() {
    const connection = new signalR.HubConnectionBuilder()
        .withUrl(hubUrl, {
            transport: signalR.HttpTransportType.WebSockets,
            skipNegotiation: false,
            headers: { "X-Crosscheck": "js-client" },
            accessTokenFactory: () => "crosscheck-token",
        })
        .configureLogging(signalR.LogLevel.Warning)
        .build();

    let notified;
    const notifiedPromise = new Promise((resolve) => {
        notified = resolve;
    });
    connection.on("notify", (...args) => notified(args));

    await connection.start();
    const seen = { connectionId: connection.connectionId };

    seen.joined = await connection.invoke("JoinAsScreen", "session-1", "screen-token");
    expect(seen.joined === true, "JoinAsScreen answered " + JSON.stringify(seen.joined));

    seen.echo = await connection.invoke("Echo", { text: "héllo", n: 4, list: [1, 2.5, null] });
    expect(JSON.stringify(seen.echo) === JSON.stringify({ text: "héllo", n: 4, list: [1, 2.5, null] }),
        "Echo answered " + JSON.stringify(seen.echo));

    seen.requested = await connection.invoke("RequestNotify");
    seen.notify = await notifiedPromise;
    expect(JSON.stringify(seen.notify) === JSON.stringify(["hello", 42]), "notify got " + JSON.stringify(seen.notify));

    try {
        await connection.invoke("Fails", 1);
        seen.error = null;
    } catch (error) {
        seen.error = String(error && error.message);
    }
    expect(seen.error && seen.error.includes("boom"), "Fails gave " + seen.error);

    await connection.send("SendFrame", "session-1", "QUJD");
    // A call with a completion after the send: when it returns, the hub has the send too.
    await connection.invoke("Echo", "flush");

    await connection.stop();
    console.log(JSON.stringify(seen));
}

main().then(
    () => {
        clearTimeout(watchdog);
        process.exit(0);
    },
    (error) => {
        console.error(String(error && error.stack ? error.stack : error));
        process.exit(1);
    }
);
