// The sign-in page: sends the user name and password as JSON and, once the server sets the
// session cookie, loads the screen. Tells why a sign-in was refused.
'use strict';

(() => {
  const form = document.getElementById('signin');
  const message = document.getElementById('message');
  const submit = document.getElementById('submit');

  function show(text) {
    message.textContent = text;
  }

  async function refusal(response) {
    let body = {};
    try {
      body = await response.json();
    } catch (e) {
      body = {};
    }
    if (response.status === 401) return 'Wrong user name or password.';
    if (response.status === 429) {
      const wait = Number(body.retryAfter);
      return 'Too many failed attempts: locked out' +
          (wait > 0 ? ` for ${Math.ceil(wait)} s.` : ' for a while.');
    }
    return body.error ? `Not signed in: ${body.error}` : `Not signed in (${response.status}).`;
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    show('');
    submit.disabled = true;
    const user = document.getElementById('user').value;
    const password = document.getElementById('password');
    try {
      const response = await fetch('/signin', {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        credentials: 'same-origin',
        body: JSON.stringify({user, password: password.value}),
      });
      if (response.ok) {
        window.location.assign('/');
        return;
      }
      password.value = '';
      show(await refusal(response));
    } catch (e) {
      show('The panel cannot be reached.');
    } finally {
      submit.disabled = false;
    }
  });
})();
