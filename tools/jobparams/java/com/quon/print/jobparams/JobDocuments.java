// The documents of the link as the application reads and writes them: the
// pane's request and bring-to-front documents, and the response.
package com.quon.print.jobparams;

import java.io.StringReader;
import java.util.LinkedHashMap;
import java.util.Map;
import javax.xml.XMLConstants;
import javax.xml.parsers.DocumentBuilder;
import javax.xml.parsers.DocumentBuilderFactory;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.Node;
import org.xml.sax.InputSource;

final class JobDocuments {
    static final String START = "START_KIV";
    static final String FOREGROUND = "FULLKIV.FOREGROUND";
    // The group of our own inside "KivExternalParams": the job parameters
    // of the print server, stored by the pane and sent back to us.
    static final String EXTERNAL_GROUP = "ColorServerJob";

    private JobDocuments() {}

    /** A document that is not one the pane sends. */
    static final class MalformedDocumentException extends Exception {
        MalformedDocumentException(String message) {
            super(message);
        }
    }

    /** What a document from the pane says. */
    static final class Incoming {
        String function = "";
        String guid = "";
        final Map<String, String> common = new LinkedHashMap<>();
        // The type each common parameter came with ("I32", "STR", ...).
        final Map<String, String> commonTypes = new LinkedHashMap<>();
        final Map<String, String> configuration = new LinkedHashMap<>();
        final Map<String, String> external = new LinkedHashMap<>();

        String common(String name, String fallback) {
            String v = common.get(name);
            return v == null || v.isEmpty() ? fallback : v;
        }
    }

    static Incoming parse(String text) throws MalformedDocumentException {
        Document doc;
        try {
            DocumentBuilderFactory factory = DocumentBuilderFactory.newInstance();
            // The text comes from a socket: no document types, no entities
            // from outside.
            factory.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
            factory.setFeature(XMLConstants.FEATURE_SECURE_PROCESSING, true);
            factory.setExpandEntityReferences(false);
            DocumentBuilder builder = factory.newDocumentBuilder();
            builder.setErrorHandler(null);
            doc = builder.parse(new InputSource(new StringReader(text)));
        } catch (Exception e) {
            throw new MalformedDocumentException("not XML: " + e.getMessage());
        }
        Element root = doc.getDocumentElement();
        if (!"DATADOC".equals(root.getTagName())) throw new MalformedDocumentException("root element is not DATADOC");
        Element body = childGroup(root, "BODY");
        if (body == null) throw new MalformedDocumentException("no BODY group");
        Incoming in = new Incoming();
        in.function = param(body, "FUNCTION");
        if (in.function == null) throw new MalformedDocumentException("no FUNCTION in BODY");
        if (FOREGROUND.equals(in.function)) {
            Element info = childGroup(body, "AdditionalInfo");
            String guid = info == null ? null : param(info, "GUID");
            if (guid == null) throw new MalformedDocumentException("bring-to-front document without a GUID");
            in.guid = guid;
            return in;
        }
        if (!START.equals(in.function)) throw new MalformedDocumentException("unknown FUNCTION \"" + in.function + "\"");
        collect(childGroup(body, "KivCommonParams"), in.common, in.commonTypes);
        collect(childGroup(body, "Configuration"), in.configuration, null);
        Element external = childGroup(body, "KivExternalParams");
        Element ours = external == null ? null : childGroup(external, EXTERNAL_GROUP);
        collect(ours, in.external, null);
        in.guid = in.configuration.getOrDefault("GUID", "");
        return in;
    }

    /** The response: "ExitStatus" and, on success, the values and the external parameters. */
    static String response(boolean ok, Map<String, String[]> common, Map<String, String[]> external) {
        StringBuilder s = new StringBuilder();
        s.append("<?xml version=\"1.0\" encoding=\"UTF-16LE\" ?>\n<DATADOC>\n\t<GROUP NAME=\"HEADERS\">\n\t</GROUP>\n");
        s.append("\t<GROUP NAME=\"BODY\">\n");
        param(s, 2, "ExitStatus", "STR", ok ? "TRUE" : "FALSE");
        if (ok) {
            s.append("\t\t<GROUP NAME=\"KivCommonParams\">\n");
            for (Map.Entry<String, String[]> e : common.entrySet())
                param(s, 3, e.getKey(), e.getValue()[0], e.getValue()[1]);
            s.append("\t\t</GROUP>\n");
            s.append("\t\t<GROUP NAME=\"KivExternalParams\">\n");
            s.append("\t\t\t<GROUP NAME=\"").append(EXTERNAL_GROUP).append("\">\n");
            for (Map.Entry<String, String[]> e : external.entrySet())
                param(s, 4, e.getKey(), e.getValue()[0], e.getValue()[1]);
            s.append("\t\t\t</GROUP>\n\t\t</GROUP>\n");
        }
        s.append("\t</GROUP>\n\t<GROUP NAME=\"ATTACHMENTS\">\n\t</GROUP>\n</DATADOC>\n");
        return s.toString();
    }

    private static void param(StringBuilder s, int tabs, String name, String type, String value) {
        s.append("\t".repeat(tabs)).append("<PARAM NAME=\"").append(escape(name)).append("\" IT=\"").append(escape(type))
                .append("\">").append(escape(value)).append("</PARAM>\n");
    }

    static String escape(String text) {
        StringBuilder s = new StringBuilder(text.length());
        for (char c : text.toCharArray()) {
            switch (c) {
                case '&': s.append("&amp;"); break;
                case '<': s.append("&lt;"); break;
                case '>': s.append("&gt;"); break;
                case '"': s.append("&quot;"); break;
                default: s.append(c);
            }
        }
        return s.toString();
    }

    private static Element childGroup(Element parent, String name) {
        for (Node n = parent.getFirstChild(); n != null; n = n.getNextSibling())
            if (n instanceof Element && "GROUP".equals(((Element) n).getTagName())
                    && name.equals(((Element) n).getAttribute("NAME")))
                return (Element) n;
        return null;
    }

    private static String param(Element group, String name) {
        for (Node n = group.getFirstChild(); n != null; n = n.getNextSibling())
            if (n instanceof Element && "PARAM".equals(((Element) n).getTagName())
                    && name.equals(((Element) n).getAttribute("NAME")))
                return n.getTextContent().trim();
        return null;
    }

    // The group's parameters by name, and their types when types is given.
    private static void collect(Element group, Map<String, String> into, Map<String, String> types) {
        if (group == null) return;
        for (Node n = group.getFirstChild(); n != null; n = n.getNextSibling())
            if (n instanceof Element && "PARAM".equals(((Element) n).getTagName())) {
                Element e = (Element) n;
                into.put(e.getAttribute("NAME"), e.getTextContent().trim());
                if (types != null) types.put(e.getAttribute("NAME"), e.hasAttribute("IT") ? e.getAttribute("IT") : "STR");
            }
    }
}
