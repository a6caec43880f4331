"use strict";
document.getElementById("signin").addEventListener("submit", async (e) => {
  e.preventDefault();
  const body = JSON.stringify({ user: document.getElementById("user").value,
                                password: document.getElementById("password").value });
  const r = await fetch("/signin", { method: "POST", body, headers: { "Content-Type": "application/json" } });
  if (r.ok) location.reload(); else document.getElementById("why").textContent = (await r.json()).error;
});
