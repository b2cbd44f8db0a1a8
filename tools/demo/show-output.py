#!/usr/bin/env python3
"""Shows the data section paramsplice embedded in a spooled job, the document
decoded, beside the parameters it carries; checks it byte for byte against
the document the job's options carried (from cupsd's log of the filter's
arguments). Exit status 0 when they are the same.

    show-output.py OUTPUT ERROR-LOG QUEUE
"""
import re
import sys

out_path, log_path, queue = sys.argv[1:4]
out = open(out_path, "rb").read()
m = re.search(rb"%BeginKivJTData: (\d+) \r\n\xff\xfe", out)
if not m:
    print("No embedded section in %s" % out_path)
    sys.exit(1)
count = int(m.group(1))
body = out[m.end():m.end() + count]
text = body.decode("utf-16-le")

print("== Embedded section of the spooled job (%s), %d bytes, decoded:" % (out_path, count))
for line in text.splitlines():
    print("    | " + line)

print("\n== The parameters chosen in the job-parameters application:")
for name, value in re.findall(r'<PARAM NAME="([^"]+)" IT="[^"]*" >([^<]*)</PARAM>', text):
    print("    %-16s %s" % (name, value))

# The blocks the print dialog sent as job options, as cupsd handed them to the filter.
log = open(log_path, encoding="latin-1").read()
key = "com.quon.print.PrintSettingsTicket.JTExtParams" + queue
args = re.findall(r'argv\[5\]="([^"]*)"', log)
sent = None
for a in args:
    blocks = dict(re.findall(re.escape(key) + r"_(\d+)\.\.D\.=([0-9A-F]+)", a))
    if blocks:
        sent = b"".join(bytes.fromhex(blocks[str(i)]) for i in range(len(blocks)))
same = sent == body
print("\nThe embedded document is %s the document the print dialog sent with the job." %
      ("byte for byte" if same else "NOT"))
sys.exit(0 if same else 1)
