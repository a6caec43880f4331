"use strict";
const ws = new WebSocket("wss://" + location.host + "/ws");
ws.onmessage = (m) => {
  const msg = JSON.parse(m.data);
  if (msg.type === "state") document.getElementById("state").textContent = JSON.stringify(msg.controller);
};
