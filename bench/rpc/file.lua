-- wrk script: nginx's side of the rpc benchmark, a GET with the headers the page's calls carry.
-- VORNEX_ORIGIN and VORNEX_COOKIE come from bench/run.sh.
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Origin"] = os.getenv("VORNEX_ORIGIN")
wrk.headers["Cookie"] = "vornex_local=" .. os.getenv("VORNEX_COOKIE")
