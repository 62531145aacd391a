#!/usr/bin/env python3
"""A WebDriver client of a few commands, over the protocol's HTTP JSON on
loopback, for the end-to-end tests' shell scripts.

    webdriver.py <port> new                      prints the new session's id
    webdriver.py <port> <session> js <script>    runs <script> as a function
                                                 body; prints its JSON value
    webdriver.py <port> <session> click <js>     clicks the element that the
                                                 function body <js> returns
    webdriver.py <port> <session> drag <x> <y> <x> <y> [<x> <y>...]
                                                 presses the left button at
                                                 the first point of the view,
                                                 moves through the others
                                                 and lets go at the last
    webdriver.py <port> <session> shot <file>    saves a screenshot (PNG)
    webdriver.py <port> <session> end            ends the session

Exits 0 on success; on an error prints the driver's answer and exits 1.
"""

import base64
import json
import sys
import urllib.error
import urllib.request

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
REPAINT = """
const dot = document.createElement('div');
dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;background:rgba(0,0,0,0.01)';
document.body.append(dot);
setTimeout(() => dot.remove(), 1000);
"""


def call(port, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(
        f"http://127.0.0.1:{port}{path}",
        data=data,
        method=method,
        headers={"Content-Type": "application/json; charset=utf-8"},
    )
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return json.loads(answer.read() or b"{}").get("value")
    except urllib.error.HTTPError as error:
        sys.exit(f"WebDriver {method} {path}: {error.code} {error.read().decode(errors='replace')}")
    except (urllib.error.URLError, OSError) as error:
        sys.exit(f"WebDriver {method} {path}: {error}")


def pointer_moves(points):
    (x, y), *rest = points
    actions = [{"type": "pointerMove", "x": x, "y": y, "origin": "viewport", "duration": 0},
               {"type": "pointerDown", "button": 0}]
    for x, y in rest:
        actions.append({"type": "pointerMove", "x": x, "y": y, "origin": "viewport", "duration": 150})
    actions.append({"type": "pointerUp", "button": 0})
    return [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
             "actions": actions}]


def main(args):
    port = args[0]
    if args[1] == "new":
        value = call(port, "POST", "/session", {"capabilities": {"alwaysMatch": {}}})
        print(value["sessionId"])
        return
    session, command, rest = args[1], args[2], args[3:]
    base = f"/session/{session}"
    if command == "js":
        value = call(port, "POST", f"{base}/execute/sync", {"script": rest[0], "args": []})
        print(json.dumps(value))
    elif command == "click":
        found = call(port, "POST", f"{base}/execute/sync", {"script": rest[0], "args": []})
        if not isinstance(found, dict) or ELEMENT not in found:
            sys.exit(f"no element to click: {json.dumps(found)}")
        call(port, "POST", f"{base}/element/{found[ELEMENT]}/click", {})
    elif command == "drag":
        numbers = [round(float(n)) for n in rest]
        points = list(zip(numbers[0::2], numbers[1::2]))
        call(port, "POST", f"{base}/actions", {"actions": pointer_moves(points)})
        call(port, "DELETE", f"{base}/actions")
    elif command == "shot":
        # The driver takes the picture at the view's next paint; a page at
        # rest paints nothing, so a pixel of it changes first.
        call(port, "POST", f"{base}/execute/sync", {"script": REPAINT, "args": []})
        picture = call(port, "GET", f"{base}/screenshot")
        with open(rest[0], "wb") as out:
            out.write(base64.b64decode(picture))
    elif command == "end":
        call(port, "DELETE", base)
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main(sys.argv[1:])
