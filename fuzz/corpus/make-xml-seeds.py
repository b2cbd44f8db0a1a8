#!/usr/bin/env python3
# Writes the XML seeds of the datadoc and xmlparser corpora from the worked
# examples and the samples (run from fuzz/corpus; the files are kept in git).
import os

here = os.path.dirname(os.path.abspath(__file__))
sample = open(os.path.join(here, "..", "..", "tools", "samples", "external-parameters.xml"), encoding="utf-8").read()

docs = {
    "external-parameters": sample,
    "new-document": '<?xml version="1.0" encoding="UTF-16LE" ?>\n<DATADOC>\n\t<GROUP NAME="HEADERS">\n\t</GROUP>\n'
                    '\t<GROUP NAME="BODY">\n\t\t<PARAM NAME="FUNCTION" IT="STR">START_KIV</PARAM>\n\t</GROUP>\n'
                    '\t<GROUP NAME="ATTACHMENTS">\n\t</GROUP>\n</DATADOC>\n',
    "bring-to-front": '<DATADOC><GROUP NAME="BODY"><PARAM NAME="FUNCTION">FULLKIV.FOREGROUND</PARAM>'
                      '<GROUP NAME="AdditionalInfo"><PARAM NAME="GUID">5A3C2F1E-0000-4000-8000-123456789ABC</PARAM>'
                      '</GROUP></GROUP></DATADOC>',
    "typed-params": '<?xml version="1.0" encoding="UTF-8"?>\n<DATADOC>\n<GROUP NAME="BODY">\n'
                    '<GROUP NAME="KivCommonParams"><PARAM NAME="Copies" IT="I32">3</PARAM>'
                    '<PARAM NAME="Duplex" IT="BLN">true</PARAM><PARAM NAME="Scale" IT="FLT">0.75</PARAM>'
                    '<PARAM NAME="Title" IT="STR">A &amp; B &lt;draft&gt; &#233;&#x20AC;</PARAM></GROUP>\n'
                    '<GROUP NAME="KivConfigParams"><PARAM NAME="Tray">2<!-- split -->4</PARAM>'
                    '<PARAM NAME="Note"><![CDATA[<raw> & text]]></PARAM></GROUP>\n'
                    '<GROUP NAME="Other"><PARAM NAME="Hidden">x</PARAM></GROUP>\n'
                    '<ITEM NAME="Loose">y</ITEM>\n'
                    '<GROUP NAME="KivExternalParams"><GROUP NAME="Configuration" ><PARAM NAME="Language" IT="STR" >1037</PARAM>'
                    '<EMPTY A="1" B="two"/></GROUP><GROUP NAME="Later"/></GROUP>\n'
                    '</GROUP>\n</DATADOC>\n',
    "prolog": '<?xml version="1.0"?>\n<!-- before -->\n<?app data here?>\n<!DOCTYPE DATADOC SYSTEM "datadoc.dtd">\n'
              '<DATADOC><skip><PARAM NAME="In">no</PARAM></skip><PARAM NAME="Out">yes</PARAM>\n  \n</DATADOC>\n<!-- after -->\n',
    "latin1": '<?xml version="1.0" encoding="ISO-8859-1"?><DATADOC><PARAM NAME="Finishing">Agraf\xe9</PARAM></DATADOC>',
}

def write(folder, name, data):
    with open(os.path.join(here, folder, name), "wb") as f:
        f.write(data)

for name, text in docs.items():
    raw = text.encode("latin-1") if name == "latin1" else text.encode("utf-8")
    variants = {"utf8": raw}
    if name != "latin1":
        variants["utf8-bom"] = b"\xef\xbb\xbf" + raw
        variants["utf16le"] = text.encode("utf-16-le")
        variants["utf16le-bom"] = b"\xff\xfe" + text.encode("utf-16-le")
        variants["utf16be-bom"] = b"\xfe\xff" + text.encode("utf-16-be")
    for form, data in variants.items():
        write("datadoc", f"{name}-{form}", data)
        # The parser's target takes one control byte first (options, skip, abort).
        for control in (0x00, 0x09, 0x06, 0x93):
            if form in ("utf8", "utf16le") or control == 0:
                write("xmlparser", f"{name}-{form}-{control:02x}", bytes([control]) + data)
