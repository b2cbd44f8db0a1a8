// One record of the pane's link: a 32-byte header of 16 UTF-16LE characters
// that announces the data length, then the data (a UTF-16LE text).
package com.quon.print.jobparams;

import java.io.ByteArrayOutputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;

final class LinkRecord {
    static final int HEADER_BYTES = 32;
    static final int LARGEST_DECIMAL = 999999;
    static final int LARGEST_LENGTH = 0xFFFFFF;

    private LinkRecord() {}

    /** A record that is not a record: the peer is told, and the link ends. */
    static final class MalformedRecordException extends IOException {
        MalformedRecordException(String message) {
            super(message);
        }
    }

    /** Reads one whole record and returns its text; null at the end of the stream before a header. */
    static String read(InputStream in) throws IOException {
        byte[] header = new byte[HEADER_BYTES];
        int got = readFully(in, header);
        if (got == 0) return null;
        if (got < HEADER_BYTES) throw new EOFException("connection closed inside a record header");
        char[] chars = new char[16];
        for (int i = 0; i < 16; i++) chars[i] = (char) ((header[2 * i] & 0xFF) | ((header[2 * i + 1] & 0xFF) << 8));
        boolean hex = chars[4] == 'H';
        StringBuilder digits = new StringBuilder();
        for (int i = 8; i < 14 && chars[i] != ' ' && chars[i] != 0; i++) digits.append(chars[i]);
        int length;
        try {
            length = Integer.parseInt(digits.toString(), hex ? 16 : 10);
        } catch (NumberFormatException e) {
            throw new MalformedRecordException("record length is not a number: \"" + digits + "\"");
        }
        if (length < 0 || length > LARGEST_LENGTH || length % 2 != 0)
            throw new MalformedRecordException("record length " + length + " is not an even count up to " + LARGEST_LENGTH);
        byte[] data = new byte[length];
        if (readFully(in, data) < length) throw new EOFException("connection closed inside a record's data");
        String text = new String(data, StandardCharsets.UTF_16LE);
        if (!text.isEmpty() && text.charAt(0) == '\uFEFF') text = text.substring(1);
        return text;
    }

    /** Writes the text as one record, framed as the pane frames its own. */
    static void write(OutputStream out, String text) throws IOException {
        byte[] data = text.getBytes(StandardCharsets.UTF_16LE);
        if (data.length > LARGEST_LENGTH) throw new IOException("text too long for one record");
        boolean hex = data.length > LARGEST_DECIMAL;
        String length = hex ? Integer.toHexString(data.length).toUpperCase() : Integer.toString(data.length);
        StringBuilder header = new StringBuilder("10LL");
        header.append(hex ? 'H' : ' ').append("D\r\n").append(length);
        while (header.length() < 14) header.append(' ');
        header.append("\r\n");
        ByteArrayOutputStream record = new ByteArrayOutputStream(HEADER_BYTES + data.length);
        record.write(header.toString().getBytes(StandardCharsets.UTF_16LE));
        record.write(data);
        out.write(record.toByteArray());
        out.flush();
    }

    private static int readFully(InputStream in, byte[] buffer) throws IOException {
        int done = 0;
        while (done < buffer.length) {
            int n = in.read(buffer, done, buffer.length - done);
            if (n < 0) break;
            done += n;
        }
        return done;
    }
}
