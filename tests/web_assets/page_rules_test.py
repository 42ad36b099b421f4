#!/usr/bin/env python3
"""Rules the page's files keep, checked on their text.

- Data from the server reaches the page as text only: the script never
  builds markup from strings (innerHTML, outerHTML, insertAdjacentHTML,
  document.write) nor runs strings as code (eval, new Function, string
  timers).
- The page works offline and under a strict Content-Security-Policy
  (default-src 'self'): no inline script or style, no event-handler
  attributes, nothing loaded from another site.
- Every form control has a label, and every label points at a control.
"""
import re
import sys
from html.parser import HTMLParser
from pathlib import Path

folder = Path(sys.argv[1])
script = (folder / "app.js").read_text(encoding="utf-8")
page = (folder / "index.html").read_text(encoding="utf-8")
style = (folder / "app.css").read_text(encoding="utf-8")
problems = []

for pattern, what in [
    (r"\.innerHTML\b", "innerHTML"),
    (r"\.outerHTML\b", "outerHTML"),
    (r"insertAdjacentHTML", "insertAdjacentHTML"),
    (r"document\.write", "document.write"),
    (r"\beval\s*\(", "eval"),
    (r"\bnew\s+Function\b", "new Function"),
    (r"set(?:Timeout|Interval)\s*\(\s*[\"'`]", "a timer given a string"),
]:
    for match in re.finditer(pattern, script):
        line = script.count("\n", 0, match.start()) + 1
        problems.append(f"app.js:{line}: {what}")

for name, text in [("index.html", page), ("app.css", style), ("app.js", script)]:
    for match in re.finditer(r"(?:https?:)?//[a-z0-9.-]+\.[a-z]{2,}", text, re.IGNORECASE):
        line = text.count("\n", 0, match.start()) + 1
        problems.append(f"{name}:{line}: address of another site {match.group(0)}")
    if "@import" in text:
        problems.append(f"{name}: @import")


class PageReader(HTMLParser):
    def __init__(self):
        super().__init__()
        self.controls = {}       # id -> tag of each input, select, textarea
        self.label_targets = []  # the for= of each label
        self.ids = []

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        line = self.getpos()[0]
        if "id" in attributes:
            self.ids.append(attributes["id"])
        for name in attributes:
            if name.startswith("on"):
                problems.append(f"index.html:{line}: event-handler attribute {name}")
        if "style" in attributes:
            problems.append(f"index.html:{line}: style attribute")
        if tag == "style":
            problems.append(f"index.html:{line}: inline style element")
        if tag == "script" and "src" not in attributes:
            problems.append(f"index.html:{line}: inline script")
        if tag in ("input", "select", "textarea"):
            if "id" not in attributes:
                problems.append(f"index.html:{line}: {tag} without id (so without label)")
            else:
                self.controls[attributes["id"]] = line
        if tag == "label":
            if "for" not in attributes:
                problems.append(f"index.html:{line}: label without for=")
            else:
                self.label_targets.append(attributes["for"])


reader = PageReader()
reader.feed(page)
for control, line in reader.controls.items():
    if control not in reader.label_targets:
        problems.append(f"index.html:{line}: control #{control} has no label")
for target in reader.label_targets:
    if target not in reader.controls:
        problems.append(f"index.html: label for #{target}, which is no control")
duplicates = sorted({i for i in reader.ids if reader.ids.count(i) > 1})
if duplicates:
    problems.append(f"index.html: ids used twice: {', '.join(duplicates)}")

# Every element the script looks up by id exists in the page.
for wanted in sorted(set(re.findall(r"\$\(\"([a-z0-9-]+)\"\)", script))):
    if wanted not in reader.ids:
        problems.append(f"app.js: looks up #{wanted}, which the page does not have")

if problems:
    print("\n".join(problems))
    sys.exit(1)
print("page rules kept")
