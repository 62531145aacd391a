#!/usr/bin/env python3
"""A loopback HTTPS server for the update check's tests.

It serves what a routes file says for each path, reading the file anew at
every request so that a test can change its answers between requests, and
writes one JSON line per request to a log file. It prints its port on the
first line of standard output once it listens.

A route is an object with any of:
  status      the HTTP status (200)
  body        the body text ("")
  body_size   a body of this many bytes of "x" instead
  body_file   a body of the bytes of this file instead
  location    a Location header (for redirects)
  stall       send the headers and the first byte, then nothing more
  lie_length  announce this Content-Length, whatever the body
  no_length   send no Content-Length and end the body by closing
"""

import argparse
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *_):
            pass

        def do_GET(self):
            with log_lock, open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path, "accept": self.headers.get("Accept"),
                                      "agent": self.headers.get("User-Agent")}) + "\n")
            with open(args.routes, encoding="utf-8") as f:
                routes = json.load(f)
            route = routes.get(self.path, {"status": 404, "body": "no such route"})
            if "body_file" in route:
                with open(route["body_file"], "rb") as f:
                    body = f.read()
            elif "body_size" in route:
                body = b"x" * route["body_size"]
            else:
                body = route.get("body", "").encode("utf-8")
            self.send_response(route.get("status", 200))
            if "location" in route:
                self.send_header("Location", route["location"])
            self.send_header("Content-Type", "application/json")
            if route.get("no_length"):
                self.send_header("Connection", "close")
            else:
                self.send_header("Content-Length", str(route.get("lie_length", len(body))))
            self.end_headers()
            if route.get("stall"):
                self.wfile.write(body[:1])
                self.wfile.flush()
                time.sleep(3600)
                return
            if self.command != "HEAD" and route.get("status", 200) != 204:
                self.wfile.write(body)
            if route.get("no_length"):
                self.close_connection = True

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            # Clients that give up on purpose (a body over the cap, a
            # refused certificate) are what the tests make; no traceback.
            pass

    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    sys.stdout.close()
    # The test holds the other end of standard input: when the test ends,
    # however it ends, the server ends too.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
