#!/usr/bin/env python3
"""The page's routes as the page calls them, against a rompush --serve: the
page without a token, data refused without it, an upload of the image, a
download to PORT followed until it ends. Prints what it checked; exit status 0
when every check held.

    serve_client.py http://127.0.0.1:PORT/#token=TOKEN IMAGE PORT
"""
import json
import sys
import time
import urllib.error
import urllib.parse
import urllib.request


def main():
    address, image, port = sys.argv[1:4]
    base, token = address.split("/#token=")
    origin = base
    failures = 0

    def check(condition, what):
        nonlocal failures
        print(("ok   " if condition else "FAIL ") + what)
        failures += 0 if condition else 1

    def call(method, path, body=None, headers=None, token_=token):
        request = urllib.request.Request(base + path, data=body, method=method)
        if token_:
            request.add_header("X-Rompush-Token", token_)
        if method == "POST":
            request.add_header("Origin", origin)
        for name, value in (headers or {}).items():
            request.add_header(name, value)
        try:
            with urllib.request.urlopen(request, timeout=20) as answer:
                return answer.status, answer.read(), dict(answer.headers)
        except urllib.error.HTTPError as error:
            return error.code, error.read(), dict(error.headers)

    status, page, headers = call("GET", "/", token_=None)
    check(status == 200 and b"/page.js" in page, "the page without the token")
    check("default-src 'none'" in headers.get("Content-Security-Policy", ""), "with its policy")
    check(call("GET", "/api/ports", token_=None)[0] == 403, "data without the token: 403")
    with open(image, "rb") as file:
        status, body, _ = call("POST", "/api/image", file.read(), {"X-File-Name": "demo.hex"})
    check(status == 200, "the upload: " + body.decode(errors="replace"))
    image_id = json.loads(body)["id"]
    request = {"image": image_id, "ports": [port], "eprom_type": 3, "block": True}
    status, body, _ = call("POST", "/api/download", json.dumps(request).encode(),
                           {"Content-Type": "application/json"})
    check(status == 200, "the download starts: " + body.decode(errors="replace"))
    job = json.loads(body)["job"]
    state = {}
    end = time.monotonic() + 30
    while time.monotonic() < end:
        state = json.loads(call("GET", "/api/job?id=%d" % job)[1])
        if state.get("state") == "done":
            break
        time.sleep(0.05)  # the next look at the run
    record = state.get("record") or {}
    check(record.get("outcome") == "complete" and state.get("done") == 8192,
          "the download through the page's routes: " + json.dumps(record)[:400])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
