#!/bin/bash
# Prints the bundled sample job through paramsplice with the sample
# external-parameters document, the way the printing system runs the filter,
# and shows the data section the filter embeds before %%EndSetup.
#   bash tools/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target paramsplice >/dev/null

OUT=build/demo
mkdir -p "$OUT"
JOB=tools/samples/sample-job.ps
DOC=tools/samples/external-parameters.xml
PRINTER=Sample_Printer

# The job options the printing system makes of the ticket entries: the key
# name, the block count and the document in UTF-16LE as hexadecimal blocks of
# at most 16000 bytes.
OPTIONS="$(python3 - "$DOC" "$PRINTER" <<'PY'
import sys
key = "com.quon.print.PrintSettingsTicket.JTExtParams"
data = open(sys.argv[1], encoding="utf-8").read().encode("utf-16-le")
name = key + sys.argv[2]
blocks = [data[i:i + 16000] for i in range(0, len(data), 16000)]
options = [f"{key}={name}", f"{name}BlockCount..n.={len(blocks)}"]
options += [f"{name}_{i}..D.={b.hex().upper()}" for i, b in enumerate(blocks)]
print(" ".join(options))
PY
)"

echo "== Job options handed to the filter (blocks shortened):"
tr ' ' '\n' <<<"$OPTIONS" | sed -E 's/(=[0-9A-F]{48})[0-9A-F]+$/\1.../'
echo

build/filter/paramsplice 1 "$(id -un)" "Sample job" 1 "$OPTIONS" "$JOB" >"$OUT/sample-job.out.ps" 2>"$OUT/filter.log"
echo "== Filter messages (standard error):"
sed -e 's/!!!/\n!!!/g' -e 's/DEBUG:/\nDEBUG:/g' "$OUT/filter.log" | sed '/^$/d'
echo

echo "== Setup section of the output ($OUT/sample-job.out.ps), the document decoded:"
python3 - "$OUT/sample-job.out.ps" "$JOB" "$DOC" <<'PY'
import re, sys
out = open(sys.argv[1], "rb").read()
job = open(sys.argv[2], "rb").read()
doc = open(sys.argv[3], encoding="utf-8").read().encode("utf-16-le")

def show(data):
    print(data.decode("latin-1").replace("\r", "<CR>"), end="")

m = re.search(rb"%BeginKivJTData: (\d+) \r\n\xff\xfe", out)
count = int(m.group(1))
body = out[m.end():m.end() + count]
begin, end = out.index(b"%%BeginSetup"), out.index(b"%%EndSetup")
show(out[begin:m.end() - 2])
print("<FF><FE>")
for line in body.decode("utf-16-le").splitlines():
    print("    | " + line)
show(out[m.end() + count:end + len(b"%%EndSetup\n")])
print()

# Without the marker line and the section, the output is the job itself.
marker = b"%ContainKivJTData\r\n\n"
section = out[out.index(b"currentfile 0 (%EndKivJTData)"):m.end() + count + len(b"\r\n%EndKivJTData\r\n")]
ok = body == doc and out.replace(marker, b"", 1).replace(section, b"", 1) == job
print("Embedded %d bytes: %s" % (count, "the sample document byte for byte; the rest of the job is unchanged."
                                 if ok else "NOT the expected output"))
sys.exit(0 if ok else 1)
PY
