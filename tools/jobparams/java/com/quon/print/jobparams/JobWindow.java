// The window in which a person edits one print job's parameters: the colour
// print server's own job parameters, pre-filled from what the pane stored
// last time, beside the print settings the dialog sent, shown as facts.
package com.quon.print.jobparams;

import java.awt.BorderLayout;
import java.awt.FlowLayout;
import java.awt.GridBagConstraints;
import java.awt.GridBagLayout;
import java.awt.Insets;
import java.awt.event.KeyEvent;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import java.util.LinkedHashMap;
import java.util.Map;
import javax.swing.BorderFactory;
import javax.swing.JButton;
import javax.swing.JCheckBox;
import javax.swing.JComboBox;
import javax.swing.JComponent;
import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.JPanel;
import javax.swing.JTextField;
import javax.swing.KeyStroke;
import javax.swing.WindowConstants;

final class JobWindow {
    static final String TITLE_PREFIX = "Job Parameters";

    /** Called once, on the event thread, with the person's answer. */
    interface Answer {
        void answered(boolean ok, Map<String, String[]> common, Map<String, String[]> external);
    }

    // A paper the dialog may name: its ticket name and sizes in tenths of a millimetre.
    private static final class Paper {
        final String name, label;
        final int width, length;

        Paper(String name, String label, int width, int length) {
            this.name = name;
            this.label = label;
            this.width = width;
            this.length = length;
        }

        @Override public String toString() {
            return label;
        }
    }

    private static final Paper[] PAPERS = {
        new Paper("iso-a4", "A4", 2100, 2970), new Paper("iso-a3", "A3", 2970, 4200),
        new Paper("iso-a5", "A5", 1480, 2100), new Paper("na-letter", "US Letter", 2159, 2794),
        new Paper("na-legal", "US Legal", 2159, 3556), new Paper("tabloid", "Tabloid", 2794, 4318),
    };
    // The dialog's settings among the request's common parameters: answered
    // back as they came, each with its type, and only those that came.
    private static final String[] JOB_FACTS = {"dmCopies", "dmOrientation", "MacPaperSize", "dmPaperWidth", "dmPaperLength", "PaperSizeID"};
    private static final String[] ORIENTATIONS = {"Portrait", "Landscape", "Reverse portrait", "Reverse landscape"};
    private static final String[] COLOR_MODES = {"Full colour (CMYK)", "Greyscale", "Black only"};
    private static final String[] INTENTS = {"Perceptual", "Relative colorimetric", "Saturation", "Absolute colorimetric"};
    private static final String[] MEDIA = {"Plain", "Coated gloss", "Coated matte", "Heavyweight", "Transparency"};
    private static final String[] DUPLEX = {"One-sided", "Two-sided, long edge", "Two-sided, short edge"};
    private static final String[] QUALITY = {"Standard (600 dpi)", "High (1200 dpi)", "Draft (300 dpi)"};

    final JFrame frame;
    // What needs the frame's window (bringing it to the front) waits until
    // the toolkit tells the window opened. That comes once the window is
    // asked for, not once it is on screen: the window manager may still be
    // taking it on (framed, not yet marked managed), which the native
    // bring-to-front allows for.
    private boolean opened;
    private final java.util.List<Runnable> whenOpened = new java.util.ArrayList<>();
    private final JobDocuments.Incoming request;
    private final Answer answer;
    private boolean answered;
    private final boolean metric;
    // The dialog's own settings are facts of the job here, not choices: the
    // pane takes only the server's parameters back, so they are shown as
    // the dialog sent them and answered unchanged.
    private final String copies;
    private final String orientation;
    private final Paper paper;
    private JComboBox<String> colorMode, intent, media, duplex, quality;
    private JCheckBox overprint, trapping;
    private JTextField note;

    JobWindow(JobDocuments.Incoming request, Answer answer) {
        this.request = request;
        this.answer = answer;
        this.metric = !"FALSE".equalsIgnoreCase(request.configuration.getOrDefault("UnitsIsMM", "TRUE"));
        String printer = request.configuration.getOrDefault("VirtualPrinterName", "");
        frame = new JFrame(printer.isEmpty() ? TITLE_PREFIX : TITLE_PREFIX + " \u2013 " + printer);
        listenToTheWindow();

        // 1. The job as the dialog sent it, then the server's parameters.
        copies = request.common("dmCopies", "\u2014");
        orientation = orientationName(request.common("dmOrientation", ""));
        paper = findPaper(request);
        makeServerFields(request.external);

        // 2. The three sections side by side, the buttons below them.
        JPanel content = layOut(jobSection(printer), colourSection(), outputSection(), buttons());

        // 3. The window, Return for OK and Escape for Cancel.
        frame.getContentPane().add(content, BorderLayout.CENTER);
        frame.getRootPane().registerKeyboardAction(e -> finish(false), KeyStroke.getKeyStroke(KeyEvent.VK_ESCAPE, 0),
                JComponent.WHEN_IN_FOCUSED_WINDOW);
        frame.pack();
        frame.setResizable(false);
        frame.setLocationRelativeTo(null);
    }

    // Closing the window cancels; opening it runs what waited for it.
    private void listenToTheWindow() {
        frame.setDefaultCloseOperation(WindowConstants.DO_NOTHING_ON_CLOSE);
        frame.addWindowListener(new WindowAdapter() {
            @Override public void windowClosing(WindowEvent e) {
                finish(false);
            }

            @Override public void windowOpened(WindowEvent e) {
                opened = true;
                for (Runnable r : whenOpened) r.run();
                whenOpened.clear();
            }
        });
    }

    // The print server's job parameters, pre-filled from the stored ones.
    private void makeServerFields(Map<String, String> ext) {
        colorMode = combo(COLOR_MODES, ext.get("ColorMode"));
        intent = combo(INTENTS, ext.get("RenderingIntent"));
        media = combo(MEDIA, ext.get("MediaType"));
        duplex = combo(DUPLEX, ext.get("Duplex"));
        quality = combo(QUALITY, ext.get("PrintQuality"));
        overprint = new JCheckBox("Overprint black text and lines", "TRUE".equalsIgnoreCase(ext.getOrDefault("BlackOverprint", "TRUE")));
        trapping = new JCheckBox("Trap colour edges", "TRUE".equalsIgnoreCase(ext.getOrDefault("Trapping", "FALSE")));
        note = new JTextField(ext.getOrDefault("JobNote", ""), 24);
    }

    // The print job: printer, server, and the dialog's settings as read-only facts.
    private JPanel jobSection(String printer) {
        JPanel job = section("Print job");
        row(job, 0, "Printer:", new JLabel(printer.isEmpty() ? "\u2014" : printer));
        row(job, 1, "Print server:", new JLabel(request.configuration.getOrDefault("Server", "\u2014")));
        row(job, 2, "Copies:", new JLabel(copies));
        row(job, 3, "Orientation:", new JLabel(orientation));
        row(job, 4, "Paper:", new JLabel(paper == null ? "\u2014" : paper.toString()));
        row(job, 5, "", new JLabel(paperSize()));
        JLabel where = new JLabel("<html>Set in the print dialog.</html>");
        where.setEnabled(false);
        row(job, 6, "", where);
        endSection(job, 7);
        return job;
    }

    private JPanel colourSection() {
        JPanel colour = section("Colour");
        row(colour, 0, "Colour mode:", colorMode);
        row(colour, 1, "Rendering intent:", intent);
        row(colour, 2, "", overprint);
        row(colour, 3, "", trapping);
        endSection(colour, 4);
        return colour;
    }

    private JPanel outputSection() {
        JPanel output = section("Media and finishing");
        row(output, 0, "Media type:", media);
        row(output, 1, "Sides:", duplex);
        row(output, 2, "Print quality:", quality);
        row(output, 3, "Job note:", note);
        endSection(output, 4);
        return output;
    }

    // Cancel and OK (the default button), with their mnemonics.
    private JPanel buttons() {
        JButton cancel = new JButton("Cancel");
        cancel.setMnemonic(KeyEvent.VK_C);
        cancel.addActionListener(e -> finish(false));
        JButton ok = new JButton("OK");
        ok.setMnemonic(KeyEvent.VK_O);
        ok.addActionListener(e -> finish(true));
        frame.getRootPane().setDefaultButton(ok);
        JPanel buttons = new JPanel(new FlowLayout(FlowLayout.RIGHT, 8, 0));
        buttons.add(cancel);
        buttons.add(ok);
        return buttons;
    }

    // The job section on the left over two rows, colour and output on the right.
    private static JPanel layOut(JPanel job, JPanel colour, JPanel output, JPanel buttons) {
        JPanel content = new JPanel(new GridBagLayout());
        content.setBorder(BorderFactory.createEmptyBorder(12, 12, 12, 12));
        GridBagConstraints c = new GridBagConstraints();
        c.gridx = 0;
        c.fill = GridBagConstraints.BOTH;
        c.weightx = 1;
        c.insets = new Insets(0, 0, 10, 0);
        c.gridy = 0;
        c.gridheight = 2;
        content.add(job, c);
        c.gridx = 1;
        c.gridheight = 1;
        c.insets = new Insets(0, 10, 10, 0);
        content.add(colour, c);
        c.gridy = 1;
        content.add(output, c);
        c.gridx = 0;
        c.gridy = 2;
        c.gridwidth = 2;
        c.insets = new Insets(4, 0, 0, 0);
        content.add(buttons, c);
        return content;
    }

    void show() {
        frame.setVisible(true);
        frame.toFront();
        // The first field a person edits here: the job's own note.
        note.requestFocusInWindow();
    }

    /** Runs r on the event thread once the window is on screen (at once when it is). */
    void whenOpened(Runnable r) {
        if (opened) r.run();
        else whenOpened.add(r);
    }

    /** The exchange ended from the other side: the window goes without an answer. */
    void abandon() {
        answered = true;
        frame.dispose();
    }

    private void finish(boolean ok) {
        if (answered) return;
        answered = true;
        Map<String, String[]> common = new LinkedHashMap<>();
        Map<String, String[]> external = new LinkedHashMap<>();
        if (ok) {
            // The job's facts go back as they came.
            for (String name : JOB_FACTS) {
                String value = request.common.get(name);
                if (value != null) common.put(name, new String[] {request.commonTypes.getOrDefault(name, "STR"), value});
            }
            external.put("ColorMode", new String[] {"STR", (String) colorMode.getSelectedItem()});
            external.put("RenderingIntent", new String[] {"STR", (String) intent.getSelectedItem()});
            external.put("BlackOverprint", new String[] {"BLN", overprint.isSelected() ? "TRUE" : "FALSE"});
            external.put("Trapping", new String[] {"BLN", trapping.isSelected() ? "TRUE" : "FALSE"});
            external.put("MediaType", new String[] {"STR", (String) media.getSelectedItem()});
            external.put("Duplex", new String[] {"STR", (String) duplex.getSelectedItem()});
            external.put("PrintQuality", new String[] {"STR", (String) quality.getSelectedItem()});
            external.put("JobNote", new String[] {"STR", note.getText()});
        }
        frame.dispose();
        answer.answered(ok, common, external);
    }

    /** What the window shows of the job, in words, for the log. */
    String facts() {
        return "copies " + copies + ", " + orientation + ", " + (paper == null ? "no paper" : paper.toString() + " " + paperSize())
                + " (shown, not editable)";
    }

    // The orientation's name; a number outside the four is shown as it came.
    private static String orientationName(String text) {
        int n = number(text, 0);
        if (n >= 1 && n <= ORIENTATIONS.length) return ORIENTATIONS[n - 1];
        return text.isEmpty() ? "\u2014" : text;
    }

    private String paperSize() {
        if (paper == null || paper.width <= 0 || paper.length <= 0) return "";
        if (metric) return String.format("%.0f \u00d7 %.0f mm", paper.width / 10.0, paper.length / 10.0);
        return String.format("%.2f \u00d7 %.2f in", paper.width / 254.0, paper.length / 254.0);
    }

    // The paper the request names, by name or else by size; a paper of its
    // own when none of ours matches.
    private static Paper findPaper(JobDocuments.Incoming request) {
        String name = request.common("MacPaperSize", "");
        int width = number(request.common("dmPaperWidth", "0"), 0);
        int length = number(request.common("dmPaperLength", "0"), 0);
        for (Paper p : PAPERS) if (p.name.equals(name)) return p;
        for (Paper p : PAPERS) if (width > 0 && p.width == width && p.length == length) return p;
        if (name.isEmpty() && width <= 0) return null;
        return new Paper(name, name.isEmpty() ? "Custom" : name, width, length);
    }

    private static JComboBox<String> combo(String[] items, String selected) {
        JComboBox<String> box = new JComboBox<>(items);
        if (selected != null) box.setSelectedItem(selected);
        return box;
    }

    private static JPanel section(String title) {
        JPanel panel = new JPanel(new GridBagLayout());
        panel.setBorder(BorderFactory.createCompoundBorder(BorderFactory.createTitledBorder(title),
                BorderFactory.createEmptyBorder(4, 8, 8, 8)));
        return panel;
    }

    // Rows stay at the top of their section; the space left goes below them.
    private static void endSection(JPanel panel, int y) {
        GridBagConstraints c = new GridBagConstraints();
        c.gridy = y;
        c.weighty = 1;
        panel.add(new JPanel(), c);
    }

    private static void row(JPanel panel, int y, String label, JComponent field) {
        GridBagConstraints c = new GridBagConstraints();
        c.gridy = y;
        c.insets = new Insets(3, 0, 3, 8);
        c.anchor = GridBagConstraints.LINE_END;
        panel.add(new JLabel(label), c);
        c.gridx = 1;
        c.anchor = GridBagConstraints.LINE_START;
        c.fill = GridBagConstraints.HORIZONTAL;
        c.weightx = 1;
        c.insets = new Insets(3, 0, 3, 0);
        panel.add(field, c);
    }

    private static int number(String text, int fallback) {
        try {
            return Integer.parseInt(text.trim());
        } catch (NumberFormatException e) {
            try {
                return (int) Math.round(Double.parseDouble(text.trim()));
            } catch (NumberFormatException e2) {
                return fallback;
            }
        }
    }
}
