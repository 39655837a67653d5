#!/usr/bin/python3
"""An OAuth 2.0 authorization server of our own for the tests, on 127.0.0.1: authorization
with PKCE (S256 only; it signs the user "ann" in without asking and redirects to the
loopback address the client gave), token (authorization code, refresh token), revocation,
introspection and metadata (RFC 8414 and OpenID discovery). Clients: a public one, and a
confidential one that authenticates with its secret (HTTP Basic or the form).

Control endpoints for the tests: POST /control/issue gives a token pair for the user without
the browser; POST /control/expire ends the life of every access token issued so far; GET
/control/counts gives how many requests of each kind it served.

Run alone, it prints one JSON line with the issuer and the clients, then serves until its
standard input closes.
"""

import base64
import hashlib
import http.server
import json
import secrets
import sys
import threading
import time
import urllib.parse

USER = "ann"
CLIENT_ID = "orvex-test-client"
CONFIDENTIAL_CLIENT_ID = "orvex-test-confidential"
CLIENT_SECRET = "confidential client secret"
SCOPE = "mail"


class Authority:
    """What the authorization server knows: codes, tokens, and counts of requests."""

    def __init__(self):
        self.lock = threading.Lock()
        self.codes = {}
        self.access = {}   # token -> {"user", "expires", "refresh"}
        self.refresh = {}  # token -> {"user", "client"}
        self.counts = {}

    def count(self, what):
        with self.lock:
            self.counts[what] = self.counts.get(what, 0) + 1

    def issue(self, user, client, refresh=None):
        access = secrets.token_urlsafe(32)
        if refresh is None:
            refresh = secrets.token_urlsafe(32)
            self.refresh[refresh] = {"user": user, "client": client}
        self.access[access] = {"user": user, "expires": time.time() + 3600, "refresh": refresh}
        return {"access_token": access, "token_type": "Bearer", "expires_in": 3600, "refresh_token": refresh,
                "scope": SCOPE}


def handler_for(authority, issuer):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def reply(self, status, body, headers=()):
            data = json.dumps(body).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Cache-Control", "no-store")
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(data)

        def redirect(self, location):
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def form(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length).decode()
            return {k: v[0] for k, v in urllib.parse.parse_qs(body, keep_blank_values=True).items()}

        def client_of(self, fields):
            """The client that authenticates the request: by HTTP Basic or the form."""
            client, secret = fields.get("client_id"), fields.get("client_secret")
            header = self.headers.get("Authorization", "")
            if header.startswith("Basic "):
                decoded = base64.b64decode(header[6:]).decode()
                client, _, secret = decoded.partition(":")
                client, secret = urllib.parse.unquote(client), urllib.parse.unquote(secret)
            if client == CLIENT_ID:
                return client
            if client == CONFIDENTIAL_CLIENT_ID and secret == CLIENT_SECRET:
                return client
            return None

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
            if url.path in ("/.well-known/oauth-authorization-server", "/.well-known/openid-configuration"):
                authority.count("metadata")
                return self.reply(200, {
                    "issuer": issuer,
                    "authorization_endpoint": issuer + "/authorize",
                    "token_endpoint": issuer + "/token",
                    "revocation_endpoint": issuer + "/revoke",
                    "introspection_endpoint": issuer + "/introspect",
                    "response_types_supported": ["code"],
                    "grant_types_supported": ["authorization_code", "refresh_token"],
                    "code_challenge_methods_supported": ["S256"],
                    "scopes_supported": [SCOPE]})
            if url.path == "/authorize":
                return self.authorize(query)
            if url.path == "/control/counts":
                with authority.lock:
                    return self.reply(200, dict(authority.counts))
            return self.reply(404, {"error": "not_found"})

        def authorize(self, query):
            authority.count("authorize")
            redirect = query.get("redirect_uri", "")
            target = urllib.parse.urlsplit(redirect)
            if query.get("client_id") not in (CLIENT_ID, CONFIDENTIAL_CLIENT_ID) or target.scheme != "http" \
                    or target.hostname != "127.0.0.1" or not target.port:
                return self.reply(400, {"error": "invalid_request"})
            answer = {"state": query.get("state", "")}
            if query.get("response_type") != "code" or query.get("code_challenge_method") != "S256" \
                    or not query.get("code_challenge"):
                answer["error"] = "invalid_request"
            else:
                code = secrets.token_urlsafe(24)
                with authority.lock:
                    authority.codes[code] = {"client": query["client_id"], "redirect": redirect,
                                             "challenge": query["code_challenge"], "user": USER}
                answer["code"] = code
            separator = "&" if target.query else "?"
            self.redirect(redirect + separator + urllib.parse.urlencode(answer))

        def do_POST(self):
            path = urllib.parse.urlsplit(self.path).path
            fields = self.form()
            if path == "/token":
                return self.token(fields)
            if path == "/revoke":
                authority.count("revoke")
                with authority.lock:
                    token = fields.get("token", "")
                    authority.refresh.pop(token, None)
                    authority.access.pop(token, None)
                    for access in [a for a, info in authority.access.items() if info["refresh"] == token]:
                        del authority.access[access]
                return self.reply(200, {})
            if path == "/introspect":
                authority.count("introspect")
                with authority.lock:
                    info = authority.access.get(fields.get("token", ""))
                    if info is None or info["expires"] <= time.time():
                        return self.reply(200, {"active": False})
                    return self.reply(200, {"active": True, "username": info["user"], "scope": SCOPE,
                                            "exp": int(info["expires"])})
            if path == "/control/issue":
                with authority.lock:
                    return self.reply(200, authority.issue(USER, CLIENT_ID))
            if path == "/control/expire":
                with authority.lock:
                    for info in authority.access.values():
                        info["expires"] = 0
                return self.reply(200, {})
            return self.reply(404, {"error": "not_found"})

        def token(self, fields):
            grant = fields.get("grant_type")
            authority.count("token_" + str(grant))
            client = self.client_of(fields)
            if client is None:
                return self.reply(401, {"error": "invalid_client"})
            with authority.lock:
                if grant == "authorization_code":
                    info = authority.codes.pop(fields.get("code", ""), None)
                    verifier = fields.get("code_verifier", "").encode()
                    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier).digest()).rstrip(b"=").decode()
                    if info is None or info["client"] != client or info["redirect"] != fields.get("redirect_uri") \
                            or info["challenge"] != challenge:
                        return self.reply(400, {"error": "invalid_grant"})
                    return self.reply(200, authority.issue(info["user"], client))
                if grant == "refresh_token":
                    refresh = fields.get("refresh_token", "")
                    info = authority.refresh.get(refresh)
                    if info is None or info["client"] != client:
                        return self.reply(400, {"error": "invalid_grant",
                                                "error_description": "The refresh token is no longer valid."})
                    return self.reply(200, authority.issue(info["user"], client, refresh))
            return self.reply(400, {"error": "unsupported_grant_type"})

    return Handler


def start_authority():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), None)
    issuer = "http://127.0.0.1:%d" % server.server_address[1]
    authority = Authority()
    server.RequestHandlerClass = handler_for(authority, issuer)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server, issuer



def description(issuer):
    return {"issuer": issuer, "client_id": CLIENT_ID, "confidential_client_id": CONFIDENTIAL_CLIENT_ID,
            "client_secret": CLIENT_SECRET, "scope": SCOPE, "user": USER}


def main():
    server, issuer = start_authority()
    print(json.dumps(description(issuer)), flush=True)
    try:
        sys.stdin.read()
    except (ValueError, OSError):
        pass
    server.shutdown()


if __name__ == "__main__":
    main()
