// Small programs that drive the Launchwarden natives for the tests:
//   marker <name> <calls> <end>   calls IsInstancePresent (the live-object
//                                 count follows each call); <end>: return,
//                                 exit, throw, or wait-then-return (reads
//                                 a line from standard input first)
//   installed <name> <end>        IsInstancePresent once, without the
//                                 test library (an installed system);
//                                 <end>: return, or wait-then-return
//   threads <name> <threads>      first calls from many threads at once
//   port <ppd> <port> <calls>     SavePortNumber, with the live-object count
//                                 after each call
//   stubs <title>                 the four stubs and BringToFrontByTitle
//   nojawt                        BringToFrontByWindowHandle without libjawt
//   front                         two frames; commands from standard input
package com.quon.drune.druneutils.utils;

import java.awt.Canvas;
import java.awt.Frame;
import java.awt.Toolkit;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicInteger;

public final class LaunchwardenPeer {
    private static void say(String line) {
        System.out.println(line);
        System.out.flush();
    }

    private static final BufferedReader input = new BufferedReader(new InputStreamReader(System.in));

    private static String command() throws Exception {
        String line = input.readLine();
        return line == null ? "quit" : line.trim();
    }

    public static void main(String[] args) throws Exception {
        switch (args[0]) {
            case "marker": marker(args[1], Integer.parseInt(args[2]), args[3]); break;
            case "installed": installed(args[1], args[2]); break;
            case "threads": threads(args[1], Integer.parseInt(args[2])); break;
            case "port": port(args[1], Integer.parseInt(args[2]), Integer.parseInt(args[3])); break;
            case "stubs": stubs(args[1]); break;
            case "nojawt": noJawt(); break;
            case "front": front(); break;
            default: throw new IllegalArgumentException(args[0]);
        }
    }

    private static void marker(String name, int calls, String end) throws Exception {
        say("live=" + LiveObjects.count());
        for (int i = 0; i < calls; i++) {
            say("IsInstancePresent=" + Launchwarden.IsInstancePresent(name));
            say("live=" + LiveObjects.count());
        }
        switch (end) {
            case "exit": System.exit(0); break;
            case "throw": throw new IllegalStateException("peer ends by an uncaught exception");
            case "wait":
                say("waiting");
                command();
                break;
            default: break;
        }
    }

    private static void installed(String name, String end) throws Exception {
        say("IsInstancePresent=" + Launchwarden.IsInstancePresent(name));
        if (end.equals("wait")) {
            say("waiting");
            command();
        }
    }

    private static void port(String ppd, int port, int calls) {
        for (int i = 0; i < calls; i++) {
            say("SavePortNumber=" + Launchwarden.SavePortNumber(ppd, port));
            say("live=" + LiveObjects.count());
        }
    }

    private static void threads(String name, int count) throws Exception {
        CountDownLatch start = new CountDownLatch(1);
        AtomicInteger taken = new AtomicInteger();
        Thread[] threads = new Thread[count];
        for (int i = 0; i < count; i++) {
            threads[i] = new Thread(() -> {
                try {
                    start.await();
                } catch (InterruptedException e) {
                    return;
                }
                if (!Launchwarden.IsInstancePresent(name)) taken.incrementAndGet();
            });
            threads[i].start();
        }
        start.countDown();
        for (Thread t : threads) t.join();
        say("taken=" + taken.get());
    }

    private static void stubs(String title) {
        say("live=" + LiveObjects.count());
        say("BringToFrontByTitle=" + Launchwarden.BringToFrontByTitle(title));
        say("BringToFront=" + Launchwarden.BringToFront());
        say("CloseApplication=" + Launchwarden.CloseApplication());
        say("IsProcessExists=" + Launchwarden.IsProcessExists());
        say("StartProcess=" + Launchwarden.StartProcess());
        say("live=" + LiveObjects.count());
    }

    // The JVM's libjawt cannot be found: java.home points nowhere before the
    // first call, and nothing has loaded libjawt.
    private static void noJawt() {
        System.setProperty("java.home", "/nonexistent-java-home");
        say("BringToFrontByWindowHandle=" + Launchwarden.BringToFrontByWindowHandle(new Object()));
        say("alive");
    }

    private static boolean waitFor(java.util.function.BooleanSupplier condition, long millis) throws Exception {
        long end = System.currentTimeMillis() + millis;
        while (!condition.getAsBoolean()) {
            if (System.currentTimeMillis() > end) return false;
            Thread.sleep(20);
        }
        return true;
    }

    private static void front() throws Exception {
        Frame back = new Frame("LaunchwardenBack");
        Frame front = new Frame("LaunchwardenFront");
        back.setBounds(40, 40, 320, 240);
        front.setBounds(120, 100, 320, 240);
        back.setVisible(true);
        waitFor(back::isShowing, 10000);
        front.setVisible(true);
        waitFor(front::isShowing, 10000);
        // The frame in front takes the focus, so that the call on the one
        // behind has something to change.
        // Focus events of the first frame may still arrive, so the focus
        // must stay put for a while.
        for (int attempt = 0; attempt < 20; attempt++) {
            front.toFront();
            front.requestFocus();
            if (waitFor(front::isFocused, 2000)) {
                Toolkit.getDefaultToolkit().sync();
                Thread.sleep(500);
                if (front.isFocused() && !back.isFocused()) break;
            }
        }
        Canvas loose = new Canvas();  // in no window: not displayable
        say("ready");
        for (;;) {
            String command = command();
            switch (command) {
                case "loose":
                    say("loose=" + Launchwarden.BringToFrontByWindowHandle(loose) + " displayable=" + loose.isDisplayable());
                    break;
                case "null":
                    say("null=" + Launchwarden.BringToFrontByWindowHandle(null));
                    break;
                case "object":
                    say("object=" + Launchwarden.BringToFrontByWindowHandle("not a component"));
                    break;
                case "back": {
                    int result = Launchwarden.BringToFrontByWindowHandle(back);
                    boolean focused = waitFor(back::isFocused, 10000);
                    say("back=" + result + " focused=" + focused + " frontFocused=" + front.isFocused());
                    break;
                }
                case "state":
                    say("backFocused=" + back.isFocused() + " frontFocused=" + front.isFocused());
                    break;
                case "quit":
                    back.dispose();
                    front.dispose();
                    say("bye");
                    System.exit(0);
                    break;
                default:
                    say("unknown " + command);
            }
        }
    }
}
