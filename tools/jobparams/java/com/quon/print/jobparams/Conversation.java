// One connection of the pane: the request opens a window, bring-to-front
// documents raise it, and the person's choice goes back as the one response.
package com.quon.print.jobparams;

import com.quon.drune.druneutils.utils.Launchwarden;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.Socket;
import java.util.Map;
import javax.swing.SwingUtilities;

final class Conversation implements Runnable {
    private final Socket socket;
    private OutputStream out;
    private boolean answered;             // guarded by this
    private volatile JobWindow window;    // made on the event thread
    private JobDocuments.Incoming request;

    Conversation(Socket socket) {
        this.socket = socket;
    }

    @Override public void run() {
        try (Socket s = socket) {
            InputStream in = s.getInputStream();
            out = s.getOutputStream();
            for (;;) {
                String text;
                try {
                    text = LinkRecord.read(in);
                } catch (LinkRecord.MalformedRecordException e) {
                    refuse("malformed record: " + e.getMessage());
                    break;
                }
                if (text == null) break;
                handle(text);
            }
        } catch (IOException e) {
            JobParamsApp.log("connection ended: " + e.getMessage());
        } finally {
            // The pane went away: a window still open has nobody to answer.
            SwingUtilities.invokeLater(() -> {
                if (window != null) window.abandon();
            });
            JobParamsApp.log("connection closed");
        }
    }

    private void handle(String text) throws IOException {
        JobDocuments.Incoming doc;
        try {
            doc = JobDocuments.parse(text);
        } catch (JobDocuments.MalformedDocumentException e) {
            if (request == null) {
                refuse("malformed request: " + e.getMessage());
            } else {
                JobParamsApp.log("malformed document ignored: " + e.getMessage());
            }
            return;
        }
        if (JobDocuments.FOREGROUND.equals(doc.function)) {
            bringToFront(doc.guid);
            return;
        }
        if (request != null) {
            JobParamsApp.log("second request on one connection ignored");
            return;
        }
        request = doc;
        JobParamsApp.log("request for printer \"" + doc.configuration.getOrDefault("VirtualPrinterName", "")
                + "\", GUID " + doc.guid);
        SwingUtilities.invokeLater(() -> {
            try {
                window = new JobWindow(doc, this::answer);
                window.show();
                JobParamsApp.log("window shown; " + window.facts());
            } catch (java.awt.HeadlessException e) {
                JobParamsApp.log("no display for the window");
                answer(false, null, null);
            }
        });
    }

    private void bringToFront(String guid) {
        if (request == null || !guid.equals(request.guid)) {
            JobParamsApp.log("bring-to-front for GUID " + guid + " ignored: no window of that dialog");
            return;
        }
        SwingUtilities.invokeLater(() -> {
            if (window == null || !window.frame.isDisplayable()) return;
            // A document that comes before the window is on screen (the first
            // comes right after the request) brings it up once it shows.
            window.whenOpened(() -> {
                if (!window.frame.isDisplayable()) return;
                int result = Launchwarden.BringToFrontByWindowHandle(window.frame);
                JobParamsApp.log("brought to front for GUID " + guid + " (" + result + ")");
            });
        });
    }

    // A malformed first document: the pane hears "FALSE".
    private void refuse(String why) throws IOException {
        JobParamsApp.log(why);
        answer(false, null, null);
    }

    private synchronized void answer(boolean ok, Map<String, String[]> common, Map<String, String[]> external) {
        if (answered) return;
        answered = true;
        try {
            LinkRecord.write(out, JobDocuments.response(ok, common, external));
            JobParamsApp.log("answered ExitStatus " + (ok ? "TRUE" : "FALSE"));
        } catch (IOException e) {
            JobParamsApp.log("answer not sent: " + e.getMessage());
        }
    }
}
