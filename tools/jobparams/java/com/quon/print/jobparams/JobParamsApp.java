// The stand-in job-parameters application: holds the instance marker,
// listens on the loopback addresses, publishes its port, and answers each
// request of the print dialog's pane with what a person chose in its window.
package com.quon.print.jobparams;

import com.quon.drune.druneutils.utils.Launchwarden;
import java.io.File;
import java.io.IOException;
import java.net.BindException;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.util.ArrayList;
import java.util.List;
import javax.xml.parsers.DocumentBuilderFactory;
import org.w3c.dom.Element;
import org.w3c.dom.Node;

public final class JobParamsApp {
    static final String MARKER_PREFIX = "PrinterDriver___";
    // Key of our Info.plist: the plug-in's "CFBundleExecutable", which names the marker.
    static final String PLUGIN_KEY = "JAPlugInExecutable";

    private JobParamsApp() {}

    static void log(String line) {
        System.out.println("jobparams: " + line);
        System.out.flush();
    }

    public static void main(String[] args) throws Exception {
        File bundle = new File(System.getProperty("jobparams.bundle", ".")).getAbsoluteFile();
        File plist = new File(bundle, "Contents/Info.plist");
        String plugin = plistString(plist, PLUGIN_KEY);
        if (plugin == null || plugin.isEmpty()) plugin = bundle.getName().replaceFirst("\\.app$", "");
        String previousPort = plistInteger(plist, "PDE_PORT");

        // Listen first and publish the port, so that the port is in place
        // before the marker tells the pane that we run.
        List<ServerSocket> listeners = listen();
        int port = listeners.get(0).getLocalPort();
        Launchwarden.SavePortNumber(plugin, port);
        if (Launchwarden.IsInstancePresent(MARKER_PREFIX + plugin)) {
            // Another instance runs: its port goes back, and we leave.
            if (previousPort != null) Launchwarden.SavePortNumber(plugin, Integer.parseInt(previousPort));
            log("another instance holds " + MARKER_PREFIX + plugin + "; exiting");
            System.exit(0);
        }
        StringBuilder where = new StringBuilder();
        for (ServerSocket s : listeners) where.append(' ').append(s.getLocalSocketAddress());
        log("ready for " + plugin + ", listening on" + where + ", pid " + ProcessHandle.current().pid());

        List<Thread> acceptors = new ArrayList<>();
        for (ServerSocket s : listeners) {
            Thread t = new Thread(() -> accept(s), "accept " + s.getLocalSocketAddress());
            t.start();
            acceptors.add(t);
        }
        for (Thread t : acceptors) t.join();
    }

    private static void accept(ServerSocket listener) {
        for (;;) {
            try {
                Socket socket = listener.accept();
                new Thread(new Conversation(socket), "conversation " + socket.getRemoteSocketAddress()).start();
            } catch (IOException e) {
                log("accept failed: " + e.getMessage());
                return;
            }
        }
    }

    // One port on 127.0.0.1 and, when the host has IPv6, the same port on ::1.
    private static List<ServerSocket> listen() throws IOException {
        InetAddress v4 = InetAddress.getByName("127.0.0.1");
        InetAddress v6 = InetAddress.getByName("::1");
        for (int attempt = 0; ; attempt++) {
            ServerSocket first = new ServerSocket();
            first.bind(new InetSocketAddress(v4, 0));
            List<ServerSocket> all = new ArrayList<>();
            all.add(first);
            ServerSocket second = new ServerSocket();
            try {
                second.bind(new InetSocketAddress(v6, first.getLocalPort()));
                all.add(second);
                return all;
            } catch (BindException e) {
                second.close();
                // The port is taken on ::1 by someone else: try another one,
                // or go on with 127.0.0.1 alone when IPv6 is not there.
                if (attempt >= 20 || "Cannot assign requested address".equals(e.getMessage())) {
                    log("listening on 127.0.0.1 only: " + e.getMessage());
                    return all;
                }
                first.close();
            } catch (IOException e) {
                second.close();
                log("listening on 127.0.0.1 only: " + e.getMessage());
                return all;
            }
        }
    }

    // Values of our own property list: a string, or an integer as text.
    private static String plistString(File plist, String key) {
        return plistValue(plist, key, "string");
    }

    private static String plistInteger(File plist, String key) {
        return plistValue(plist, key, "integer");
    }

    private static String plistValue(File plist, String key, String type) {
        try {
            DocumentBuilderFactory factory = DocumentBuilderFactory.newInstance();
            factory.setFeature("http://apache.org/xml/features/nonvalidating/load-external-dtd", false);
            Element dict = null;
            for (Node n = factory.newDocumentBuilder().parse(plist).getDocumentElement().getFirstChild(); n != null;
                    n = n.getNextSibling())
                if (n instanceof Element && "dict".equals(((Element) n).getTagName())) dict = (Element) n;
            if (dict == null) return null;
            boolean found = false;
            for (Node n = dict.getFirstChild(); n != null; n = n.getNextSibling()) {
                if (!(n instanceof Element)) continue;
                Element e = (Element) n;
                if (found) return type.equals(e.getTagName()) ? e.getTextContent().trim() : null;
                found = "key".equals(e.getTagName()) && key.equals(e.getTextContent().trim());
            }
        } catch (Exception e) {
            log("cannot read " + plist + ": " + e.getMessage());
        }
        return null;
    }
}
