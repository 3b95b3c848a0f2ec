#!/usr/bin/env python3
"""A loopback HTTPS server for the web-request tests, with a certificate
authority of its own made at start.

    https_server.py FOLDER

Writes FOLDER/ca.pem (the authority the tests trust), serves HTTPS on
127.0.0.1 and plain HTTP beside it (a redirect target), and prints
"ready HTTPS_PORT HTTP_PORT" once both listen. Routes:

  /echo               the request as JSON: method, path, headers, body
  /status/N           status N with the body "status N"
  /to-http, /to-https a redirect to the other server's /echo, or to our own
  /big-length         announces 300 MiB
  /big-stream         sends 1 MiB pieces without a length until the client stops
  /dorequest.php      a small achievement service, from FOLDER/service.json;
                      each request's "r" and its names are logged to
                      FOLDER/requests.log (never a password or token)
  anything else       404
"""
import http.server
import json
import os
import socketserver
import ssl
import subprocess
import sys
import threading
import urllib.parse

FOLDER = sys.argv[1]


def make_certificates():
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=FOLDER)

    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Ashgrove test authority")
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(FOLDER, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


def service_answer(kind, params, service):
    if kind == "login":
        user = params.get("u", "")
        if "p" in params:
            if params["p"] != service.get("password"):
                return 401, {"Success": False, "Error": "Invalid User/Password combination. Please try again",
                             "Code": "invalid_credentials", "Status": 401}
        elif params.get("t") != service.get("token"):
            return 401, {"Success": False, "Error": "The access token has expired. Please log in again.",
                         "Code": "expired_token", "Status": 401}
        return 200, {"Success": True, "User": user, "Token": service["token"], "Score": 120, "SoftcoreScore": 45,
                     "Messages": 0, "Permissions": 1, "AccountType": "Registered",
                     "DisplayName": service.get("display", user)}
    if kind == "gameid":
        return 200, {"Success": True, "GameID": service["game_id"] if params.get("m") == service["hash"] else 0}
    if kind == "patch":
        achievements = [{"ID": a["id"], "MemAddr": a["memaddr"], "Title": a["title"],
                         "Description": "About " + a["title"], "Points": a["points"], "Author": "tester",
                         "Modified": 1600000000, "Created": 1600000000, "BadgeName": a["badge"], "Flags": 3}
                        for a in service["achievements"]]
        return 200, {"Success": True, "PatchData": {"ID": service["game_id"], "Title": "Orvanne: The Ashgrove",
                                                    "ConsoleID": 5, "ImageIcon": "/Images/012345.png",
                                                    "RichPresencePatch": "", "Achievements": achievements,
                                                    "Leaderboards": []}}
    if kind == "postactivity":
        return 200, {"Success": True}
    if kind == "unlocks":
        return 200, {"Success": True, "UserUnlocks": service.get("unlocked", []), "GameID": service["game_id"],
                     "HardcoreMode": False}
    if kind == "awardachievement":
        return 200, {"Success": True, "Score": 130, "SoftcoreScore": 55,
                     "AchievementID": int(params.get("a", "0")), "AchievementsRemaining": 1}
    return 404, {"Success": False, "Error": "unknown request"}


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="application/json", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        if path == "/echo":
            headers = {}
            for name, value in self.headers.items():
                headers[name.lower()] = value
            answer = {"method": self.command, "path": self.path, "headers": headers,
                      "body": body.decode("latin-1")}
            self.reply(200, json.dumps(answer).encode())
        elif path.startswith("/status/"):
            code = int(path[len("/status/"):])
            self.reply(code, ("status %d" % code).encode(), "text/plain")
        elif path == "/to-http":
            self.reply(302, b"", "text/plain", [("Location", "http://127.0.0.1:%d/echo" % self.server.http_port)])
        elif path == "/to-https":
            self.reply(302, b"", "text/plain", [("Location", "https://127.0.0.1:%d/echo" % self.server.https_port)])
        elif path == "/big-length":
            self.send_response(200)
            self.send_header("Content-Length", str(300 << 20))
            self.end_headers()
            self.wfile.write(b"\0" * 65536)
        elif path == "/big-stream":
            self.send_response(200)
            self.end_headers()
            piece = b"\0" * (1 << 20)
            for _ in range(300):
                self.wfile.write(piece)
        elif path == "/dorequest.php":
            params = dict(urllib.parse.parse_qsl(url.query))
            params.update(urllib.parse.parse_qsl(body.decode("latin-1")))
            with open(os.path.join(FOLDER, "service.json")) as f:
                service = json.load(f)
            kind = params.get("r", "")
            with self.server.log_lock, open(os.path.join(FOLDER, "requests.log"), "a") as log:
                log.write(json.dumps({"r": kind, "names": sorted(params), "a": params.get("a", "")}) + "\n")
            status, answer = service_answer(kind, params, service)
            self.reply(status, json.dumps(answer).encode())
        else:
            self.reply(404, b"not here", "text/plain")

    def do_GET(self):
        try:
            self.handle_any()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    do_POST = do_GET


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    log_lock = threading.Lock()


def main():
    make_certificates()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(FOLDER, "server.pem"), os.path.join(FOLDER, "server.key"))
    https = Server(("127.0.0.1", 0), Handler)
    https.socket = context.wrap_socket(https.socket, server_side=True)
    plain = Server(("127.0.0.1", 0), Handler)
    for server in (https, plain):
        server.https_port = https.server_address[1]
        server.http_port = plain.server_address[1]
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    print("ready %d %d" % (https.server_address[1], plain.server_address[1]), flush=True)
    https.serve_forever()


if __name__ == "__main__":
    main()
