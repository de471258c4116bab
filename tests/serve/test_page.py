"""The address-finder page in headless Chromium: a postcode lists its
addresses and choosing one fills the form; typing an address gives
suggestions; the page fits a phone's screen. Screenshots go to
QEN_SCREENSHOTS (default: the system's temporary folder)."""

import os
import shutil
import tempfile

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service as DriverService
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import WebDriverWait


def find_program(setting, *names):
    if os.environ.get(setting):
        return os.environ[setting]
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    pytest.fail("%s not found: install it (scripts/deps.sh) or set %s" % (" or ".join(names), setting))


@pytest.fixture(scope="module")
def browser():
    profile = tempfile.mkdtemp(prefix="qen-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = find_program("QEN_CHROMIUM", "chromium", "chromium-browser", "google-chrome")
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=1024,900"):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to start as root without it
    driver = webdriver.Chrome(
        service=DriverService(executable_path=find_program("QEN_CHROMEDRIVER", "chromedriver")),
        options=options)
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


def screenshot(driver, name):
    folder = os.environ.get("QEN_SCREENSHOTS") or tempfile.gettempdir()
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    assert driver.save_screenshot(path)
    assert os.path.getsize(path) > 0
    return path


def field(driver, id_):
    return driver.find_element(By.ID, id_).get_attribute("value")


def test_postcode_lists_addresses_and_choosing_one_fills_the_form(browser, server):
    browser.get(server.url + "/")
    assert browser.title == "Address finder"
    box = browser.find_element(By.ID, "postcode-input")
    box.send_keys("b1 7gd")
    box.send_keys(Keys.ENTER)
    wait = WebDriverWait(browser, 10)
    wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#postcode-results button")) == 11)
    choices = browser.find_elements(By.CSS_SELECTOR, "#postcode-results button")
    chosen = next(b for b in choices if b.text.startswith("Flat 3, St Georges Court"))
    chosen.click()
    wait.until(lambda d: field(d, "postcode") == "B1 7GD")
    assert field(browser, "line1") == "Flat 3, St Georges Court"
    assert field(browser, "line2") == "Grove Way"
    assert field(browser, "line3") == "Westfield"
    assert field(browser, "line4") == ""
    assert field(browser, "town") == "Birmingham"
    print("screenshot:", screenshot(browser, "qen-finder-postcode.png"))


def test_suggestions_as_you_type(browser, server):
    browser.get(server.url + "/")
    box = browser.find_element(By.ID, "search-input")
    for ch in "9 grove w":
        box.send_keys(ch)
    wait = WebDriverWait(browser, 10)
    wait.until(ec.visibility_of_element_located((By.ID, "suggestions")))
    suggestions = browser.find_elements(By.CSS_SELECTOR, "#suggestions button")
    assert 0 < len(suggestions) <= 10
    assert all("Grove Way" in s.text for s in suggestions)
    box.send_keys(Keys.ARROW_DOWN)
    box.send_keys(Keys.ENTER)
    wait.until(lambda d: field(d, "postcode") != "")
    assert "Grove Way" in " ".join(field(browser, "line%d" % i) for i in range(1, 5))
    assert field(browser, "town") == "Birmingham"
    assert not browser.find_element(By.ID, "suggestions").is_displayed()


def test_an_unknown_postcode_is_said(browser, server):
    browser.get(server.url + "/")
    box = browser.find_element(By.ID, "postcode-input")
    box.send_keys("ZZ9 9ZZ" + Keys.ENTER)
    WebDriverWait(browser, 10).until(lambda d: "not in the data" in d.find_element(By.ID, "status").text)
    assert browser.find_elements(By.CSS_SELECTOR, "#postcode-results button") == []


def test_fits_a_phone_screen(browser, server):
    browser.set_window_size(390, 844)
    try:
        browser.get(server.url + "/")
        box = browser.find_element(By.ID, "postcode-input")
        box.send_keys("B1 7GD" + Keys.ENTER)
        WebDriverWait(browser, 10).until(
            lambda d: len(d.find_elements(By.CSS_SELECTOR, "#postcode-results button")) > 0)
        width = browser.execute_script("return document.documentElement.scrollWidth")
        inner = browser.execute_script("return window.innerWidth")
        assert width <= inner, "the page scrolls sideways on a phone"
        button = browser.find_element(By.CSS_SELECTOR, "#postcode-results button")
        assert button.size["height"] >= 44  # a comfortable tap target
        print("screenshot:", screenshot(browser, "qen-finder-phone.png"))
    finally:
        browser.set_window_size(1024, 900)
