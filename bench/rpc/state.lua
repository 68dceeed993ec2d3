-- wrk script: the player's state as the page polls it, with the headers the loopback server demands.
-- VORNEX_ORIGIN and VORNEX_COOKIE come from bench/run.sh.
wrk.method = "POST"
wrk.body = '{"method":"player.state","args":{}}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Origin"] = os.getenv("VORNEX_ORIGIN")
wrk.headers["Cookie"] = "vornex_local=" .. os.getenv("VORNEX_COOKIE")
