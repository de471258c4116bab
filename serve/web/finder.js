// The address finder: a postcode lists its addresses, a typed line gets
// suggestions; choosing an address fills the address form. Answers come from
// the service's JSON routes; text from the data is only ever set as text.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);
  const status = $("status");
  const postcodeInput = $("postcode-input");
  const postcodeResults = $("postcode-results");
  const searchInput = $("search-input");
  const suggestions = $("suggestions");
  const fields = ["line1", "line2", "line3", "line4"].map($);
  const town = $("town");
  const postcodeField = $("postcode");

  const SUGGEST_DELAY_MS = 120;
  const SUGGEST_MIN_CHARS = 3;

  function say(text, isError) {
    status.textContent = text || "";
    status.classList.toggle("error", !!isError);
  }

  async function getJson(url, signal) {
    const res = await fetch(url, { signal, headers: { Accept: "application/json" } });
    let body = null;
    try {
      body = await res.json();
    } catch (e) {
      throw new Error("The service sent an answer that could not be read.");
    }
    if (!res.ok) {
      const message = body && body.error && body.error.message;
      const err = new Error(message || "The service could not answer (" + res.status + ").");
      err.status = res.status;
      throw err;
    }
    return body;
  }

  function fill(address) {
    const lines = Array.isArray(address.lines) ? address.lines : [];
    fields.forEach((f, i) => { f.value = lines[i] || ""; });
    // More lines than boxes: the rest joins the last one.
    if (lines.length > fields.length) fields[fields.length - 1].value = lines.slice(fields.length - 1).join(", ");
    town.value = address.post_town || "";
    postcodeField.value = address.postcode || "";
    say("Address filled in: " + (address.text || lines.join(", ")));
    $("address-form").scrollIntoView({ block: "start" });
  }

  // A list of address buttons; choosing one fills the form.
  function showChoices(list, addresses, onChoose) {
    list.replaceChildren();
    addresses.forEach((a, i) => {
      const li = document.createElement("li");
      li.id = list.id + "-" + i;
      li.setAttribute("role", list.getAttribute("role") === "listbox" ? "option" : "listitem");
      const b = document.createElement("button");
      b.type = "button";
      b.className = "choice";
      b.tabIndex = list === suggestions ? -1 : 0;
      b.textContent = a.text || (a.lines || []).join(", ");
      b.addEventListener("mousedown", (e) => e.preventDefault());  // keep the text box focused
      b.addEventListener("click", () => { fill(a); onChoose && onChoose(); });
      li.appendChild(b);
      list.appendChild(li);
    });
  }

  // ---- By postcode ------------------------------------------------------
  let postcodeRequest = null;
  $("postcode-form").addEventListener("submit", async (e) => {
    e.preventDefault();
    const pc = postcodeInput.value.trim();
    if (!pc) return;
    if (postcodeRequest) postcodeRequest.abort();
    postcodeRequest = new AbortController();
    postcodeResults.replaceChildren();
    say("Looking up " + pc + "…");
    try {
      const r = await getJson("/v1/postcodes/" + encodeURIComponent(pc), postcodeRequest.signal);
      const addresses = r.addresses || [];
      showChoices(postcodeResults, addresses, () => {});
      let text = addresses.length + (addresses.length === 1 ? " address" : " addresses");
      if (r.replaced) text = r.replaced.from + " is now " + r.replaced.to + ". " + text;
      say(text + " at " + (addresses[0] ? addresses[0].postcode : pc) + ". Choose one.");
      const first = postcodeResults.querySelector("button");
      if (first) first.focus();
    } catch (err) {
      if (err.name !== "AbortError") say(err.message, true);
    }
  });

  // ---- Suggestions as you type -------------------------------------------
  let timer = 0;
  let sequence = 0;
  let suggestRequest = null;
  let active = -1;

  function closeSuggestions() {
    suggestions.hidden = true;
    suggestions.replaceChildren();
    searchInput.setAttribute("aria-expanded", "false");
    searchInput.removeAttribute("aria-activedescendant");
    active = -1;
  }

  function highlight(i) {
    const items = suggestions.querySelectorAll("li");
    if (!items.length) return;
    active = (i + items.length) % items.length;
    items.forEach((li, k) => li.setAttribute("aria-selected", k === active ? "true" : "false"));
    searchInput.setAttribute("aria-activedescendant", items[active].id);
    items[active].scrollIntoView({ block: "nearest" });
  }

  async function suggest() {
    const q = searchInput.value.trim();
    if (q.length < SUGGEST_MIN_CHARS) { closeSuggestions(); return; }
    const mine = ++sequence;
    if (suggestRequest) suggestRequest.abort();
    suggestRequest = new AbortController();
    try {
      const r = await getJson("/v1/autocomplete?limit=10&q=" + encodeURIComponent(q), suggestRequest.signal);
      if (mine !== sequence) return;  // a later keystroke has asked again
      const addresses = r.addresses || [];
      if (!addresses.length) { closeSuggestions(); say("No address matches yet."); return; }
      showChoices(suggestions, addresses, closeSuggestions);
      suggestions.hidden = false;
      searchInput.setAttribute("aria-expanded", "true");
      active = -1;
      say(addresses.length + " suggestions.");
    } catch (err) {
      if (err.name === "AbortError" || mine !== sequence) return;
      closeSuggestions();
      // Text that is not an address yet is no error to show while typing.
      say(err.status === 404 || err.status === 400 ? "No address matches yet." : err.message, err.status >= 500);
    }
  }

  searchInput.addEventListener("input", () => {
    clearTimeout(timer);
    timer = setTimeout(suggest, SUGGEST_DELAY_MS);
  });
  searchInput.addEventListener("keydown", (e) => {
    if (suggestions.hidden) return;
    if (e.key === "ArrowDown") { e.preventDefault(); highlight(active + 1); }
    else if (e.key === "ArrowUp") { e.preventDefault(); highlight(active - 1); }
    else if (e.key === "Enter" && active >= 0) {
      e.preventDefault();
      suggestions.querySelectorAll("button")[active].click();
    } else if (e.key === "Escape") { closeSuggestions(); }
  });
  searchInput.addEventListener("blur", () => setTimeout(closeSuggestions, 150));
})();
