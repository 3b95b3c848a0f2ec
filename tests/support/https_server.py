#!/usr/bin/env python3
"""A loopback HTTPS server for the web-request tests, with a certificate
authority made at start-up that only the tests trust.

usage: https_server.py ROOT CERTS PORT_FILE

Serves the files under ROOT by path. CERTS receives ca.pem (the authority
to trust) and the server's key and certificate for 127.0.0.1 and localhost.
Once listening on 127.0.0.1 (a free port) it writes the port to PORT_FILE.
/agent answers with the request's user agent, /redirect-https with a
redirect to /a.txt, /redirect-http with one to plain http; a missing file is
a 404 whose body is "no such file". For the achievement requests also:

  /echo          the request (GET or POST) as JSON: method, path, headers, body
  /status/N      status N with the body "status N"
  /big-length    announces a body of 300 MiB
  /big-stream    sends 1 MiB pieces without a length until the client stops
  /dorequest.php a small achievement service from ROOT/service.json; each
                 request's "r", its parameter names and "a" are logged to
                 ROOT/requests.log (never a password or token)
"""
import http.server
import json
import os
import shutil
import threading
import time
import urllib.parse
import ssl
import subprocess
import sys


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(certs):
    ca_key, ca = os.path.join(certs, "ca.key"), os.path.join(certs, "ca.pem")
    key, request, cert = (os.path.join(certs, n) for n in ("server.key", "server.csr", "server.pem"))
    extensions = os.path.join(certs, "server.ext")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "2",
            "-subj", "/CN=Ashgrove test authority")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request, "-subj", "/CN=127.0.0.1")
    with open(extensions, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
            "-days", "2", "-extfile", extensions)
    return cert, key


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
    root = "."
    log_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def answer(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        self.do_GET()

    def do_GET(self):
        try:
            self.handle_request()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # the client gave up (a refused body): nothing to answer

    def handle_request(self):
        length = int(self.headers.get("Content-Length") or 0)
        request_body = self.rfile.read(length) if length else b""
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        if path == "/echo":
            headers = {name.lower(): value for name, value in self.headers.items()}
            self.answer(200, json.dumps({"method": self.command, "path": self.path, "headers": headers,
                                         "body": request_body.decode("latin-1")}).encode())
            return
        if path.startswith("/status/"):
            code = int(path[len("/status/"):])
            self.answer(code, ("status %d" % code).encode())
            return
        if path == "/big-length":
            self.send_response(200)
            self.send_header("Content-Length", str(300 << 20))
            self.end_headers()
            self.wfile.write(b"\0" * 65536)
            return
        if path == "/big-stream":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            piece = b"\0" * (1 << 20)
            for _ in range(300):
                self.wfile.write(piece)
            return
        if path == "/dorequest.php":
            params = dict(urllib.parse.parse_qsl(url.query))
            params.update(urllib.parse.parse_qsl(request_body.decode("latin-1")))
            with open(os.path.join(self.root, "service.json")) as f:
                service = json.load(f)
            kind = params.get("r", "")
            with self.log_lock, open(os.path.join(self.root, "requests.log"), "a") as log:
                log.write(json.dumps({"r": kind, "names": sorted(params), "a": params.get("a", "")}) + "\n")
            code, answer = service_answer(kind, params, service)
            self.answer(code, json.dumps(answer).encode())
            return
        if path == "/agent":
            self.answer(200, self.headers.get("User-Agent", "").encode())
            return
        if path == "/redirect-https":
            self.answer(302, b"", [("Location", "/a.txt")])
            return
        if path == "/redirect-http":
            port = self.server.server_address[1]
            self.answer(302, b"", [("Location", "http://127.0.0.1:%d/x" % port)])
            return
        local = os.path.normpath(os.path.join(self.root, path.lstrip("/")))
        if local.startswith(os.path.abspath(self.root) + os.sep) and os.path.isfile(local):
            with open(local, "rb") as f:
                self.answer(200, f.read())
        else:
            self.answer(404, b"no such file")


def main():
    root, certs, port_file = sys.argv[1:4]
    Handler.root = os.path.abspath(root)
    cert, key = make_certificates(certs)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    threading.Thread(target=end_with_parent, args=(os.getppid(), certs), daemon=True).start()
    server.serve_forever()


# A test process that ends without its destructors (a death-test child's
# _Exit, a crash, a time-out) cannot stop its server: the server then ends
# by itself, taking its certificate folder with it.
def end_with_parent(parent, certs):
    while os.getppid() == parent:
        time.sleep(0.2)
    shutil.rmtree(certs, ignore_errors=True)
    os._exit(0)


if __name__ == "__main__":
    main()
